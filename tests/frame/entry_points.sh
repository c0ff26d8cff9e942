# Sourced by check_dll.sh and check_so.sh: sets `expected` to the entry
# points the host looks for, one "Name ordinal" a line; with `hooks` set to
# end-hooks also the end hooks of the spell checker, with `faults` set to
# fault-switch also the test build's FaultSwitch (never in a release build).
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
if [ "$faults" = fault-switch ]; then
  expected="$expected
FaultSwitch 200"
fi
