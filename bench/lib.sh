# Sourced by every bench/<area>/run (bash). Sets
#   root   the source tree           build  the Linux build ($MAILSIFT_BUILD, default build/linux)
#   bin    this area's programs ($build/bench/<area>, built by the `benchmarks` target)
#   smoke  1 when the script was started with --smoke (tiny inputs, one round), else 0
# and offers the helpers below. Each area ends every figure with one line
#   BENCH <name> ours=<value> peer=<value> ratio=<ours/peer> target=<ratio or "report">
# and prints "SKIP <name>: <reason>" for a figure whose peer is not there.
area=$(basename "$(cd "$(dirname "$0")" && pwd)")
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MAILSIFT_BUILD:-$root/build/linux}
bin=$build/bench/$area
smoke=0
if [ "${1:-}" = --smoke ]; then smoke=1; fi

# pick <full> <smoke>: the first value in a full run, the second in a smoke run.
pick() { if [ "$smoke" = 1 ]; then echo "$2"; else echo "$1"; fi; }

# need <program>: fails the area when one of our programs was not built.
need() {
  if [ ! -x "$bin/$1" ]; then
    echo "$area: $bin/$1 is missing; build first: cmake --build --preset linux" >&2
    exit 1
  fi
}
# have_peer <program> <bench name...>: true when the peer's program was
# built, otherwise prints a SKIP line for each named figure.
have_peer() {
  local program=$1 name
  shift
  [ -x "$bin/$program" ] && return 0
  for name in "$@"; do echo "SKIP $name: $program not built (its library is missing)"; done
  return 1
}

# The value of the "RATE <value>" line of a program's output.
rate() { awk '/^RATE/ {print $2}' <<<"$1"; }
# A program's output without its RATE line.
show() { grep -v '^RATE' <<<"$1" || true; }
# The largest of the values.
best() { printf '%s\n' "$@" | sort -g | tail -1; }
# The smallest of the values.
least() { printf '%s\n' "$@" | sort -g | head -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }
# bench_line <name> <ours> <peer> <target>
bench_line() { echo "BENCH $1 ours=$2 peer=$3 ratio=$(ratio "$2" "$3") target=$4"; }
