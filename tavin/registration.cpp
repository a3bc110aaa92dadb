#include "tavin/registration.h"

#define INCL_RXFUNC
#include <rexxsaa.h>
#include <dlfcn.h>

#include <cstdio>

namespace tavin {
namespace {

struct LibraryFunction {
  const char* name;   // as registered
  const char* entry;  // the module's entry point
  RexxFunctionHandler* loaded = nullptr;
};

LibraryFunction library_functions[] = {
#define TAVIN_FUNCTION(name, ENTRY, min_args, max_args) {#name, #ENTRY},
#include "frame/function_list.h"
#undef TAVIN_FUNCTION
};

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The function the interpreter calls by `name`, in whatever case it
// hands the name over.
LibraryFunction* FunctionNamed(const char* name) {
  for (LibraryFunction& function : library_functions) {
    const char* a = function.name;
    const char* b = name;
    while (*a != '\0' && UpperAscii(*a) == UpperAscii(*b)) ++a, ++b;
    if (*a == '\0' && *b == '\0') return &function;
  }
  return nullptr;
}

void* Module() {
  static void* module = [] {
    void* handle = dlopen(kLibraryModuleFile, RTLD_NOW);
    if (handle == nullptr) {
      std::fprintf(stderr, "tavin: the library module %s cannot be loaded: %s\n",
                   kLibraryModuleFile, dlerror());
    }
    return handle;
  }();
  return module;
}

// Every registered function is this one until the module is loaded: it
// loads the module once and passes the call to the function's entry point.
APIRET APIENTRY CallLibraryFunction(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ queue,
                                    PRXSTRING result) {
  constexpr APIRET kIncorrectCall = 40;
  LibraryFunction* function = FunctionNamed(name);
  if (function == nullptr) return kIncorrectCall;
  if (function->loaded == nullptr) {
    void* module = Module();
    if (module == nullptr) return kIncorrectCall;
    function->loaded = reinterpret_cast<RexxFunctionHandler*>(dlsym(module, function->entry));
    if (function->loaded == nullptr) return kIncorrectCall;
  }
  return function->loaded(name, argc, argv, queue, result);
}

}  // namespace

void RegisterLibraryFunctions() {
  for (const LibraryFunction& function : library_functions) {
    RexxRegisterFunctionExe(function.name, CallLibraryFunction);
  }
}

}  // namespace tavin
