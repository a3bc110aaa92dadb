// The interpreter's loading of function modules.
//
// A registration lasted on the original host, so a program registers this
// library's functions under whatever library name it was written with.
// Under tavin a module the interpreter cannot find under any of its names
// stands for this library: the interpreter then finds the function already
// registered and answers so, and the program goes on. A module that exists
// is loaded as ever.
#include <dlfcn.h>

#include <string>

#include "tavin/interpreter_calls.h"
#include "tavin/registration.h"

namespace {

bool EndsWith(const std::string& text, const char* tail) {
  std::string end(tail);
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The module's own name in a file name the interpreter tries:
// ".../libNAME.so" and "libNAME.so" are NAME.
std::string ModuleNameIn(const char* file) {
  std::string name(file);
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (EndsWith(name, ".so") && name.compare(0, 3, "lib") == 0 && name.size() > 6) {
    name = name.substr(3, name.size() - 6);
  }
  return name;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

void* OpenModule(const char* file, int flags) {
  auto* next = TAVIN_NEXT(dlopen);
  if (void* handle = next(file, flags)) return handle;
  std::string name = ModuleNameIn(file);
  if (Lower(name) == "tavinlib") return next(tavin::kLibraryModuleFile, flags);
  // Every name the interpreter would try for it, before answering that it
  // is missing.
  for (const std::string& form : {name, "lib" + name + ".so", "lib" + Lower(name) + ".so"}) {
    if (void* handle = next(form.c_str(), flags)) return handle;
  }
  return next(tavin::kLibraryModuleFile, flags);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file,
                                                               int flags) noexcept {
  auto* next = TAVIN_NEXT(dlopen);
  if (file == nullptr || !tavin::CalledByInterpreter(__builtin_return_address(0))) {
    return next(file, flags);
  }
  try {
    return OpenModule(file, flags);
  } catch (...) {
    return next(file, flags);
  }
}
