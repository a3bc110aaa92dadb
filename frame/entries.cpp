// The exported entry points, one for each line of frame/function_list.h:
// the upper-case names the interpreter looks up, each handing its call to
// the frame with its table entry.
#include "frame/table.h"

#define TAVIN_FUNCTION(name, ENTRY, min_args, max_args)                                       \
  extern "C" __attribute__((visibility("default"))) unsigned long ENTRY(                      \
      const char* function_name, unsigned long argc, PRXSTRING argv, const char* queue,       \
      PRXSTRING result) {                                                                     \
    (void)function_name;                                                                      \
    (void)queue;                                                                              \
    return tavin::RunFunction(tavin::kFunctionTable[tavin::function_index::name], argc, argv, \
                              result);                                                        \
  }
#include "frame/function_list.h"
#undef TAVIN_FUNCTION
