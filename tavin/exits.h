// The system exits the program runs with.
//
// A part of tavin that handles an exit registers its handler from its own
// file with a static SystemExitHandler; the interpreter gets them all.
#pragma once

#define INCL_RXSYSEXIT
#include <rexxsaa.h>

namespace tavin {

class SystemExitHandler {
 public:
  // Handles the exit function `code` (RXSIO, RXINI, ...) by `handler`,
  // registered under `name`.
  SystemExitHandler(const char* name, LONG code, RexxExitHandler* handler);
};

// Registers every handler with the interpreter and answers the list for
// RexxStart, ended by RXENDLST.
PRXSYSEXIT RegisterSystemExits();

}  // namespace tavin
