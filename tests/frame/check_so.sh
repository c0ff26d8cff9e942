#!/bin/sh
# check_so.sh SO [end-hooks] [fault-switch]: the Linux plug-in exports
# exactly the entry points the host looks for (plus LinuxGetString and
# LinuxSetMessageBoxHook; fault-switch: and the test build's FaultSwitch)
# and nothing of its inner classes.
so="$1"; hooks=""; faults=""
shift
for flag in "$@"; do
  case "$flag" in
    end-hooks) hooks=end-hooks ;;
    fault-switch) faults=fault-switch ;;
    *) echo "unknown flag $flag"; exit 2 ;;
  esac
done
. "$(dirname "$0")/entry_points.sh"
expected="$expected
LinuxGetString 0
LinuxSetMessageBoxHook 0"
exported=$(nm -D --defined-only "$so" | awk '$2 ~ /^[TtWiDdBbVvRr]$/ {print $3}' | sort)
wanted=$(echo "$expected" | awk '{print $1}' | sort)
if [ "$exported" != "$wanted" ]; then
  echo "exports differ from the entry points (< exported, > expected):"
  tmp=$(mktemp -d)
  echo "$exported" > "$tmp/exported"; echo "$wanted" > "$tmp/expected"
  diff "$tmp/exported" "$tmp/expected"; rm -rf "$tmp"
  exit 1
fi
echo "$so: exactly the $(echo "$wanted" | wc -l) entry points"
