/*
 * Goes from a name to its row in the function table, and from a row to the address that the
 * dynamic linker gives for the upper-cased name.
 */
#include "support/entry_points.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "frame/text.h"

namespace tavin_test {

RexxFunctionHandler* EntryPoint(const tavin::FunctionEntry& entry) {
  std::string symbol(entry.name);
  tavin::UppercaseBytes(symbol.data(), symbol.size());
  return reinterpret_cast<RexxFunctionHandler*>(dlsym(RTLD_DEFAULT, symbol.c_str()));
}

const tavin::FunctionEntry* FunctionNamed(const char* name, size_t length) {
  for (const auto& entry : tavin::kFunctionTable) {
    if (std::strlen(entry.name) != length) continue;
    // The name comes with a length and need not end in a zero byte, so CompareNoCase gets a
    // terminated copy.
    std::string wanted(name, length);
    if (tavin::CompareNoCase(entry.name, wanted.c_str()) == 0) return &entry;
  }
  return nullptr;
}

}  // namespace tavin_test
