// The bodies of the library's functions, declared from frame/function_list.h.
//
// Each body runs after the frame has checked the argument count against the
// function table. Every body must be defined: the table refers to each, so
// a missing one fails the link. They are declared hidden for that: the
// module may leave symbols undefined (the interpreter's own functions are
// resolved from the process that loads it), but never a hidden one.
#pragma once

#include "frame/call.h"

namespace tavin {

#define TAVIN_FUNCTION(name, ENTRY, min_args, max_args) \
  [[gnu::visibility("hidden")]] ULONG name(Call& call);
#include "frame/function_list.h"
#undef TAVIN_FUNCTION

}  // namespace tavin
