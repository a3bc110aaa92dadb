#include "tavin/registration.h"

#include "host/rexx.h"

namespace tavin {
namespace {

constexpr unsigned long kRegistered = 0;
constexpr unsigned long kAlreadyRegistered = 10;

const char* const kFunctionNames[] = {
#define TAVIN_FUNCTION(name, ENTRY, min_args, max_args) #name,
#include "frame/function_list.h"
#undef TAVIN_FUNCTION
};

}  // namespace

bool RegisterLibraryFunctions() {
  bool loaded = true;
  for (const char* name : kFunctionNames) {
    unsigned long rc = RexxRegisterFunctionDll(name, kLibraryName, name);
    if (rc != kRegistered && rc != kAlreadyRegistered) loaded = false;
  }
  return loaded;
}

}  // namespace tavin
