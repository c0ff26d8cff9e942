#!/bin/sh
# check_dll.sh OBJDUMP DLL [end-hooks] [fault-switch]: every entry point the
# host looks for (fault-switch: and the test build's FaultSwitch) is in
# DLL's export table by its undecorated name at its ordinal, nothing else is
# exported, and the DLL imports system DLLs only (no MinGW runtime, no TLS
# library of its own, no WSOCK32).
objdump="$1"; dll="$2"; hooks=""; faults=""
shift 2
for flag in "$@"; do
  case "$flag" in
    end-hooks) hooks=end-hooks ;;
    fault-switch) faults=fault-switch ;;
    *) echo "unknown flag $flag"; exit 2 ;;
  esac
done
. "$(dirname "$0")/entry_points.sh"
dump=$("$objdump" -p "$dll") || { echo "cannot read $dll"; exit 1; }
base=$(echo "$dump" | sed -n 's/^Export Address Table -- Ordinal Base \([0-9]*\).*/\1/p' | head -1)
[ -n "$base" ] || { echo "$dll has no export table"; exit 1; }
table=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p')
fail=0; count=0
while read -r name ordinal; do
  count=$((count + 1))
  index=$((ordinal - base))
  if ! echo "$table" | grep -Eq "^[[:space:]]*\[ *$index\] $name\$"; then
    echo "missing: $name at ordinal $ordinal"; fail=1
  fi
done <<EOF
$expected
EOF
exported=$(echo "$table" | grep -Ec '^[[:space:]]*\[ *[0-9]+\] ')
[ "$exported" -eq "$count" ] || { echo "exports $exported names, expected $count"; fail=1; }
if echo "$dump" | grep -Ei 'DLL Name: *(libgcc|libstdc\+\+|libwinpthread|libssp)' ; then
  echo "imports a MinGW runtime DLL"; fail=1
fi
# Nothing to ship beside the DLL: every import is a DLL of the system, and
# the sockets are Winsock 2's (WS2_32), never the old WSOCK32.
system='kernel32|user32|advapi32|msvcrt|ws2_32|rpcrt4|secur32|crypt32|ntdll'
others=$(echo "$dump" | sed -n 's/^[[:space:]]*DLL Name: *//p' | grep -Eiv "^($system)\.dll\$")
if [ -n "$others" ]; then
  echo "imports DLLs that are not the system's: $others"; fail=1
fi
[ $fail -eq 0 ] && echo "$dll: $count exports at their ordinals, system DLLs only"
exit $fail
