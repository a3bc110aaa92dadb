#include "tavin/run.h"

#define INCL_RXFUNC
#include <rexxsaa.h>

#include <string>

#include "tavin/exits.h"

namespace tavin {

int RunProgram(const std::string& path, const std::string& text, int argc, char** argv) {
  std::string joined;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) joined += ' ';
    joined += argv[i];
  }
  RXSTRING argument;
  MAKERXSTRING(argument, joined.data(), joined.size());

  // The text in storage, and no image of it yet.
  RXSTRING instore[2];
  MAKERXSTRING(instore[0], const_cast<char*>(text.data()), text.size());
  MAKERXSTRING(instore[1], nullptr, 0);

  SHORT return_code = 0;
  RXSTRING result;
  MAKERXSTRING(result, nullptr, 0);
  APIRET rc = RexxStart(argc > 0 ? 1 : 0, argc > 0 ? &argument : nullptr, path.c_str(),
                        instore, "SYSTEM", RXCOMMAND, RegisterSystemExits(), &return_code,
                        &result);
  if (result.strptr != nullptr) RexxFreeMemory(result.strptr);
  if (instore[1].strptr != nullptr) RexxFreeMemory(instore[1].strptr);
  if (static_cast<LONG>(rc) < 0) return static_cast<int>(static_cast<LONG>(rc) & 0xFF);
  return return_code & 0xFF;
}

}  // namespace tavin
