#!/bin/sh
# check_needs.sh SO LIB...: SO names each LIB among the libraries it needs
# and the loader finds each in the system's library folders (no copy of its
# own beside it, no RPATH).
so="$1"; shift
fail=0
needed=$(readelf -d "$so" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
if readelf -d "$so" | grep -Eq '\((RPATH|RUNPATH)\)'; then
  echo "$so carries a library search path"; fail=1
fi
for lib in "$@"; do
  if ! echo "$needed" | grep -qx "$lib"; then
    echo "$so does not link $lib (needs: $(echo $needed))"; fail=1; continue
  fi
  path=$(ldd "$so" | awk -v l="$lib" '$1 == l {print $3}')
  case "$path" in
    /lib/*|/usr/lib/*) ;;
    *) echo "$lib resolves to '$path', not to the system's copy"; fail=1 ;;
  esac
done
[ $fail -eq 0 ] && echo "$so links the system's $*"
exit $fail
