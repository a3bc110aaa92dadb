/*
 * Builds the constant function table and runs calls through its entries. RunFunction wraps
 * RunBody, which checks the argument count, calls the entry's body and turns an exception into a
 * result; with diagnosis on, RunFunction also has an incorrect call reported.
 */
#include "frame/table.h"

#include "frame/diagnose.h"
#include "frame/functions.h"

namespace tavin {

const FunctionEntry kFunctionTable[kFunctionCount] = {
#define TAVIN_FUNCTION(name, ENTRY, min_args, max_args) \
  {function_index::name + 1, #name, min_args, max_args, name},
#include "frame/function_list.h"
#undef TAVIN_FUNCTION
};

namespace {

// The argument count rule, as a reason for an incorrect call.
ULONG WrongCount(const FunctionEntry& entry, ULONG count) {
  // Tested first, because a maximum of 0 also makes both bounds equal. Bounds 1 and 1 give "takes
  // 1 argument, not 2"; bounds 2 and 5 give "takes 2 to 5 arguments, not 1".
  if (entry.max_args == 0) return Incorrect("takes no arguments, not %u", count);
  if (entry.min_args == entry.max_args) {
    return Incorrect("takes %u argument%s, not %u", entry.max_args, entry.max_args == 1 ? "" : "s",
                     count);
  }
  return Incorrect("takes %u to %u arguments, not %u", entry.min_args, entry.max_args, count);
}

ULONG RunBody(const FunctionEntry& entry, unsigned long argc, PRXSTRING argv, PRXSTRING result) {
  Call call(argc, argv, result);
  if (call.Count() < entry.min_args || call.Count() > entry.max_args || argc > entry.max_args) {
    return WrongCount(entry, call.Count());
  }
  try {
    return entry.body(call);
  } catch (...) {
    call.ResultText("2");
    return CALL_VALID;
  }
}

}  // namespace

ULONG RunFunction(const FunctionEntry& entry, unsigned long argc, PRXSTRING argv,
                  PRXSTRING result) {
  if (!Diagnosing()) return RunBody(entry, argc, argv, result);
  // Without this, a reason noted during an earlier call could be reported for this one.
  ForgetIncorrectReason();
  const ULONG rc = RunBody(entry, argc, argv, result);
  if (rc == CALL_INCORRECT) ReportIncorrectCall(entry.name);
  return rc;
}

}  // namespace tavin
