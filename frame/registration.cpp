// SysLoadFuncs and SysDropFuncs: registering the whole table with the
// interpreter, and removing it again. Neither looks at the interpreter's
// answers.
#include "frame/functions.h"
#include "frame/table.h"
#include "host/rexx.h"

namespace tavin {

ULONG SysLoadFuncs(Call& call) {
  call.ResultEmpty();
  for (const FunctionEntry& entry : kFunctionTable) {
    RexxRegisterFunctionDll(entry.name, kLibraryName, entry.name);
  }
  return CALL_VALID;
}

ULONG SysDropFuncs(Call& call) {
  call.ResultEmpty();
  for (const FunctionEntry& entry : kFunctionTable) {
    RexxDeregisterFunction(entry.name);
  }
  return CALL_VALID;
}

}  // namespace tavin
