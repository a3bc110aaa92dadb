// The bodies of the library's 31 functions, one per Part source file.
//
// Each body runs after the frame has checked the argument count against the
// function table. They are declared weak so that the table links while a
// function is still being written: a body that is not there yet leaves its
// entry point checking only the argument count.
#pragma once

#include "frame/call.h"

namespace tavin {

#define TAVIN_FUNCTION_BODY(name) [[gnu::weak]] ULONG name(Call& call)

TAVIN_FUNCTION_BODY(SysCls);
TAVIN_FUNCTION_BODY(SysCurpos);
TAVIN_FUNCTION_BODY(SysCurState);
TAVIN_FUNCTION_BODY(SysDriveInfo);
TAVIN_FUNCTION_BODY(SysDriveMap);
TAVIN_FUNCTION_BODY(SysDropFuncs);
TAVIN_FUNCTION_BODY(SysFileDelete);
TAVIN_FUNCTION_BODY(SysFileSearch);
TAVIN_FUNCTION_BODY(SysFileTree);
TAVIN_FUNCTION_BODY(SysGetKey);
TAVIN_FUNCTION_BODY(SysGetMessage);
TAVIN_FUNCTION_BODY(SysIni);
TAVIN_FUNCTION_BODY(SysLoadFuncs);
TAVIN_FUNCTION_BODY(SysMkDir);
TAVIN_FUNCTION_BODY(SysKTXVer);
TAVIN_FUNCTION_BODY(SysRmDir);
TAVIN_FUNCTION_BODY(SysSearchPath);
TAVIN_FUNCTION_BODY(SysSleep);
TAVIN_FUNCTION_BODY(SysTempFileName);
TAVIN_FUNCTION_BODY(SysTextScreenRead);
TAVIN_FUNCTION_BODY(SysTextScreenSize);
TAVIN_FUNCTION_BODY(SysGetEA);
TAVIN_FUNCTION_BODY(SysPutEA);
TAVIN_FUNCTION_BODY(SysWaitNamedPipe);
TAVIN_FUNCTION_BODY(SysSetIcon);
TAVIN_FUNCTION_BODY(SysRegisterObjectClass);
TAVIN_FUNCTION_BODY(SysDeregisterObjectClass);
TAVIN_FUNCTION_BODY(SysCreateObject);
TAVIN_FUNCTION_BODY(SysQueryClassList);
TAVIN_FUNCTION_BODY(SysDestroyObject);
TAVIN_FUNCTION_BODY(SysSetObjectData);

#undef TAVIN_FUNCTION_BODY

}  // namespace tavin
