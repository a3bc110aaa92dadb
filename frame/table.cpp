#include "frame/table.h"

#include "frame/functions.h"

namespace tavin {

// Argument ranges are the outer bounds; a function whose counts have a gap
// (SysCurpos takes 0 or 2) refuses the gap itself.
const FunctionEntry kFunctionTable[kFunctionCount] = {
    {1, "SysCls", 0, 0, SysCls},
    {2, "SysCurpos", 0, 2, SysCurpos},
    {3, "SysCurState", 1, 1, SysCurState},
    {4, "SysDriveInfo", 1, 1, SysDriveInfo},
    {5, "SysDriveMap", 0, 2, SysDriveMap},
    {6, "SysDropFuncs", 0, 0, SysDropFuncs},
    {7, "SysFileDelete", 1, 1, SysFileDelete},
    {8, "SysFileSearch", 3, 4, SysFileSearch},
    {9, "SysFileTree", 2, 5, SysFileTree},
    {10, "SysGetKey", 0, 1, SysGetKey},
    {11, "SysGetMessage", 1, 11, SysGetMessage},
    {12, "SysIni", 2, 4, SysIni},
    {13, "SysLoadFuncs", 0, 0, SysLoadFuncs},
    {14, "SysMkDir", 1, 1, SysMkDir},
    {15, "SysKTXVer", 0, 0, SysKTXVer},
    {16, "SysRmDir", 1, 1, SysRmDir},
    {17, "SysSearchPath", 2, 2, SysSearchPath},
    {18, "SysSleep", 1, 1, SysSleep},
    {19, "SysTempFileName", 1, 2, SysTempFileName},
    {20, "SysTextScreenRead", 2, 3, SysTextScreenRead},
    {21, "SysTextScreenSize", 0, 0, SysTextScreenSize},
    {22, "SysGetEA", 3, 3, SysGetEA},
    {23, "SysPutEA", 3, 3, SysPutEA},
    {24, "SysWaitNamedPipe", 1, 2, SysWaitNamedPipe},
    {25, "SysSetIcon", 2, 2, SysSetIcon},
    {26, "SysRegisterObjectClass", 2, 2, SysRegisterObjectClass},
    {27, "SysDeregisterObjectClass", 1, 1, SysDeregisterObjectClass},
    {28, "SysCreateObject", 3, 5, SysCreateObject},
    {29, "SysQueryClassList", 1, 1, SysQueryClassList},
    {30, "SysDestroyObject", 1, 1, SysDestroyObject},
    {31, "SysSetObjectData", 2, 2, SysSetObjectData},
};

ULONG RunFunction(const FunctionEntry& entry, unsigned long argc,
                  PRXSTRING argv, PRXSTRING result) {
  Call call(argc, argv, result);
  if (call.Count() < entry.min_args || call.Count() > entry.max_args ||
      argc > entry.max_args) {
    return CALL_INCORRECT;
  }
  if (entry.body == nullptr) {
    call.ResultEmpty();
    return CALL_VALID;
  }
  try {
    return entry.body(call);
  } catch (...) {
    call.ResultText("2");
    return CALL_VALID;
  }
}

}  // namespace tavin
