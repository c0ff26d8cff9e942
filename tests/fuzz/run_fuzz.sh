#!/bin/bash
# Runs the fuzz targets: first every kept reproducer of a target's past
# findings (regressions/<target>/) once, then the target itself for SECONDS
# from its seed corpus (corpus/<target>/, taken from the test fixtures; all
# of it runs first), mutating from a fixed seed, as many targets at once as
# MAILSIFT_FUZZ_JOBS says. Any crash, leak, sanitizer report or time-out
# fails the run and leaves its input in WORK/<target>/. Prints the
# executions of each target.
# Usage: run_fuzz.sh FUZZ_SOURCE_DIR FUZZ_BUILD_DIR WORK_DIR SECONDS [TARGET...]
#        (MAILSIFT_FUZZ_JOBS: targets at once, default nproc; MAILSIFT_FUZZ_SEED:
#        the seed, default 1; extra libFuzzer flags in MAILSIFT_FUZZ_FLAGS,
#        e.g. -jobs=4 for a long run by hand)
set -u
mkdir -p "$3"
src=$(cd "$1" && pwd) build=$(cd "$2" && pwd) work=$(cd "$3" && pwd) seconds=$4
shift 4
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(mime header recipients pop3_parse imap_parse smtp_reply text_parser word_list script)
fi
parallel=${MAILSIFT_FUZZ_JOBS:-$(nproc)}
seed=${MAILSIFT_FUZZ_SEED:-1}

run_target() {
  local t=$1 dir="$work/$1" status=0
  rm -rf "$dir"
  mkdir -p "$dir/corpus"
  local regressions=("$src/regressions/$t"/*)
  # Replays run from the target's folder: the targets write scratch files there.
  cd "$dir" || return 1
  if [ -e "${regressions[0]}" ]; then
    "$build/${t}_fuzz" -timeout=10 -rss_limit_mb=2048 "${regressions[@]}" >"$dir/regressions.log" 2>&1 ||
      { echo "$t: a kept reproducer fails again (see $dir/regressions.log)"; status=1; }
  fi
  local seeds=()
  [ -d "$src/corpus/$t" ] && seeds=("$src/corpus/$t")
  # shellcheck disable=SC2086
  "$build/${t}_fuzz" -seed="$seed" -max_total_time="$seconds" -max_len=20000 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/" ${MAILSIFT_FUZZ_FLAGS:-} \
    "$dir/corpus" "${seeds[@]}" >"$dir/fuzz.log" 2>&1 || status=1
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/fuzz.log" | awk '{s+=$1} END {print s+0}')
  if [ $status -eq 0 ]; then
    echo "$t: $runs executions in ${seconds} s, no finding"
  else
    echo "$t: FAILED after $runs executions; log $dir/fuzz.log"
    grep -E "^==[0-9]+==ERROR|runtime error|SUMMARY|Test unit written" "$dir/fuzz.log" | head -5
  fi
  return $status
}

status=0
pids=()
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || status=1; done
  run_target "$t" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
