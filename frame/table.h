// The function table: one entry per line of frame/function_list.h, in
// ordinal order.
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
  FunctionBody body;
};

constexpr const char* kLibraryName = "TAVINLIB";
// Each function's index in the table (its ordinal less one), by its name:
// function_index::SysCls is 0.
namespace function_index {
enum : size_t {
#define TAVIN_FUNCTION(name, ENTRY, min_args, max_args) name,
#include "frame/function_list.h"
#undef TAVIN_FUNCTION
};
}  // namespace function_index

constexpr size_t kFunctionCount = 0
#define TAVIN_FUNCTION(name, ENTRY, min_args, max_args) +1
#include "frame/function_list.h"
#undef TAVIN_FUNCTION
    ;

extern const FunctionEntry kFunctionTable[kFunctionCount];

// The frame of every entry point: the count check against the table, then
// the body. No exception leaves it: one that escapes a body means a buffer
// could not be had, which the library reports as "2".
ULONG RunFunction(const FunctionEntry& entry, unsigned long argc, PRXSTRING argv, PRXSTRING result);

}  // namespace tavin
