// The exported entry point of each row of the function table, found by its
// upper-case name as the interpreter finds it, so that tests which sweep
// every function reach them through the one table.
#pragma once

#include "frame/table.h"
#include "host/rexx.h"

namespace tavin_test {

// Null when the program does not export the entry (it must be linked with
// its symbols exported, as the test programs are).
RexxFunctionHandler* EntryPoint(const tavin::FunctionEntry& entry);

// The table row of a registered name, compared without regard to case;
// null when there is none.
const tavin::FunctionEntry* FunctionNamed(const char* name, size_t length);

}  // namespace tavin_test
