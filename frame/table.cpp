#include "frame/table.h"

#include "frame/functions.h"

namespace tavin {

const FunctionEntry kFunctionTable[kFunctionCount] = {
#define TAVIN_FUNCTION(name, ENTRY, min_args, max_args) \
  {function_index::name + 1, #name, min_args, max_args, name},
#include "frame/function_list.h"
#undef TAVIN_FUNCTION
};

ULONG RunFunction(const FunctionEntry& entry, unsigned long argc,
                  PRXSTRING argv, PRXSTRING result) {
  Call call(argc, argv, result);
  if (call.Count() < entry.min_args || call.Count() > entry.max_args ||
      argc > entry.max_args) {
    return CALL_INCORRECT;
  }
  try {
    return entry.body(call);
  } catch (...) {
    call.ResultText("2");
    return CALL_VALID;
  }
}

}  // namespace tavin
