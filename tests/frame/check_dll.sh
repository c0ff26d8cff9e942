#!/bin/sh
# check_dll.sh OBJDUMP DLL [end-hooks]: every entry point the host looks for
# is in DLL's export table by its undecorated name at its ordinal, nothing
# else is exported, and the DLL imports no MinGW runtime DLL.
objdump="$1"; dll="$2"; hooks="$3"
expected="GetInfos 2
LoadObject 6
UnloadObject 7
PutObject 8
RemoveObject 9
MakeIcon 10
CreateObject 14
GetHelpFileName 16
EditObject 18
GetObjectRect 19
EditorDisplay 20
IsTransparent 21
PrepareToWriteObject 22
UpdateFileNames 23
EnumElts 24
Initialize 25
Free 26
UsesFile 30
CreateFromFile 31
GetObjInfos 36
CreateRunObject 50
DestroyRunObject 51
HandleRunObject 52
DisplayRunObject 53
PauseRunObject 57
ContinueRunObject 58
GetRunObjectInfos 59
GetConditionMenu 60
GetActionMenu 61
GetExpressionMenu 62
GetConditionCodeFromMenu 63
GetActionCodeFromMenu 64
GetExpressionCodeFromMenu 65
GetConditionString 66
GetActionString 67
GetExpressionString 68
GetConditionTitle 72
GetActionTitle 73
GetExpressionTitle 74
GetConditionInfos 75
GetActionInfos 76
GetExpressionInfos 77
UpdateEditStructure 78
GetRunObjectDataSize 80
StartApp 85"
if [ "$hooks" = end-hooks ]; then
  expected="$expected
EndApp 86
StartFrame 87
EndFrame 88"
fi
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
[ $fail -eq 0 ] && echo "$dll: $count exports at their ordinals, no runtime DLLs"
exit $fail
