// The in-test interpreter: stands in for Regina's application interface so
// that unit tests can call entry points directly and see what they set.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/rexx.h"

namespace tavin_test {

class FakeInterpreter {
 public:
  // Variables as the pool holds them, by exact name; values are bytes.
  std::map<std::string, std::string> variables;
  // Every name set, in the order of the requests.
  std::vector<std::string> set_order;
  // Registered function names (RexxRegisterFunctionDll), with every call.
  std::map<std::string, std::string> registered;  // name -> module
  std::vector<std::string> register_calls;
  std::vector<std::string> deregister_calls;
  // Extra names to refuse, beyond what is no valid REXX symbol.
  std::function<bool(const std::string&)> refuse;

  void Reset();
  bool Has(const std::string& name) const { return variables.count(name) != 0; }
  std::string Get(const std::string& name) const;
};

FakeInterpreter& Interpreter();

using Arg = std::optional<std::string>;
inline const std::nullopt_t omitted = std::nullopt;

struct CallResult {
  unsigned long rc = 0;
  std::string text;
  bool allocated = false;  // the result came back in a block of its own
  bool overlong = false;   // a length past the end of the supplied buffer
};

// Calls an entry point as the interpreter does: argument strings followed
// by a zero byte, omitted ones with a null pointer, and a 256-byte result
// buffer whose length is 256 on entry.
CallResult Invoke(RexxFunctionHandler* entry, const std::vector<Arg>& args);

}  // namespace tavin_test
