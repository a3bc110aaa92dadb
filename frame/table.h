// The function table: one entry per function, in export-ordinal order.
#pragma once

#include <cstddef>

#include "frame/call.h"
#include "host/rexx.h"

namespace tavin {

using FunctionBody = ULONG (*)(Call&);

struct FunctionEntry {
  ULONG ordinal;
  const char* name;  // registered name, exactly as handed to the interpreter
  ULONG min_args;
  ULONG max_args;
  FunctionBody body;  // null while the function is not written yet
};

constexpr const char* kLibraryName = "TAVINLIB";
constexpr size_t kFunctionCount = 31;

extern const FunctionEntry kFunctionTable[kFunctionCount];

// The frame of every entry point: the count check against the table, then
// the body. No exception leaves it: one that escapes a body means a buffer
// could not be had, which the library reports as "2".
ULONG RunFunction(const FunctionEntry& entry, unsigned long argc,
                  PRXSTRING argv, PRXSTRING result);

}  // namespace tavin
