/*
 * Gathers handlers from constructors into one shared list, then registers them and builds the
 * interpreter's exit table.
 */
#include "tavin/exits.h"

#include <vector>

namespace tavin {
namespace {

struct Handler {
  const char* name;
  LONG code;
  RexxExitHandler* handler;
};

std::vector<Handler>& Handlers() {
  // Created on first use, since static constructors in other files may run first.
  static std::vector<Handler> handlers;
  return handlers;
}

}  // namespace

SystemExitHandler::SystemExitHandler(const char* name, LONG code, RexxExitHandler* handler) {
  Handlers().push_back({name, code, handler});
}

PRXSYSEXIT RegisterSystemExits() {
  // Static because the returned pointer outlives the call; a later call rebuilds it.
  static std::vector<RXSYSEXIT> list;
  list.clear();
  for (const Handler& h : Handlers()) {
    RexxRegisterExitExe(h.name, h.handler, nullptr);
    list.push_back({const_cast<char*>(h.name), h.code});
  }
  list.push_back({nullptr, RXENDLST});
  return list.data();
}

}  // namespace tavin
