#!/bin/sh
# Builds the MIME fuzz target with clang (64-bit, libFuzzer, ASan, UBSan) and
# runs it for a bounded time; any crash fails the test and leaves its input
# in the work folder.
# Usage: run_mime_fuzz.sh SOURCE_ROOT WORK_DIR [SECONDS]
set -eu
root=$1
work=$2
seconds=${3:-40}
mkdir -p "$work/corpus"
cp "$root"/tests/fuzz/corpus/* "$work/corpus/" 2>/dev/null || true
clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" -o "$work/mime_fuzz" \
  "$root"/tests/fuzz/mime_fuzz.cc "$root"/tests/fuzz/reader_oracle.cc "$root"/email/mime/*.cc "$root"/email/pop3/mail_content.cc \
  "$root"/email/base/base64_coder.cc
cd "$work"
./mime_fuzz -max_total_time="$seconds" -max_len=20000 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 corpus
