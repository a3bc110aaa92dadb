// Why a call is incorrect, told to a person when they ask for it.
//
// An incorrect call makes the interpreter raise its error 40, "Incorrect
// call to routine", which says nothing of the rule the call broke. With
// TAVIN_DIAGNOSE=1 in the environment (read once, at the first call), each
// call that answers incorrect also writes one line to standard error:
//
//   SysFileTree: option letter 'X' is not one of B, D, F, L, O, S, T
//
// The checks note their reason where they refuse, through Incorrect() or
// Refuse(); the frame writes the last reason noted during the call, with
// the function's name, when the call ends incorrect, and a general line
// when no check noted one. Without the setting, noting a reason costs one
// test of a flag and the output is exactly as without this library's
// diagnosis.
#pragma once

#include "host/types.h"

namespace tavin {

// Whether TAVIN_DIAGNOSE is "1".
bool Diagnosing();

// Notes the reason (printf-style) and answers CALL_INCORRECT (40), for
// `return Incorrect("...", ...);` where a body refuses.
[[gnu::format(printf, 1, 2)]] ULONG Incorrect(const char* format, ...);

// Notes the reason and answers false, for checks that answer whether an
// argument is acceptable.
[[gnu::format(printf, 1, 2)]] bool Refuse(const char* format, ...);

// For the frame: forgets any noted reason before a call, and writes the
// line for a call to `function` that ended incorrect.
void ForgetIncorrectReason();
void ReportIncorrectCall(const char* function);

}  // namespace tavin
