// Telling the interpreter's calls into the C library from everyone else's.
//
// The interposed calls are defined in the tavin executable, so every object
// in the process binds to them: the interpreter, the library module, the
// C++ runtime, sqlite. Only what the interpreter itself asks is translated;
// the rest passes straight on to the C library.
#pragma once

#include <dlfcn.h>

namespace tavin {

// True when `return_address` lies in the interpreter's code.
bool CalledByInterpreter(const void* return_address);

// True when `pointer` lies in the interpreter's own constants (or code):
// a text the interpreter wrote into itself, such as the name of a setting
// it reads, as against one a program handed it.
bool InterpreterConstant(const void* pointer);

// The C library's own definition of `name`, the next one after ours.
void* NextDefinition(const char* name);

// The next definition of the interposed call `name`, typed like it, found
// once.
#define TAVIN_NEXT(name)                                                                   \
  ([]() {                                                                                  \
    static auto* next = reinterpret_cast<decltype(&name)>(::tavin::NextDefinition(#name)); \
    return next;                                                                           \
  }())

}  // namespace tavin
