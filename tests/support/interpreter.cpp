/*
 * Plays both sides of a call: Invoke builds the argument and result strings and calls an entry
 * point, and the extern "C" functions answer what that entry point asks of the interpreter. Those
 * functions record into the one object that Interpreter returns, where a test then finds the
 * variables and the calls. That object lives as long as the process, so a test that needs an empty
 * pool calls Reset first.
 */
#include "support/interpreter.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace tavin_test {
namespace {

bool IsSymbolChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '!' || c == '?' || c == '_';
}

// What Regina refuses with RXSHV_BADN: names that are no variable symbol,
// such as "A B.1" or ".1".
bool IsValidName(const std::string& name) {
  if (name.empty()) return false;
  if (name[0] == '.' || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    if (!IsSymbolChar(c)) return false;
  }
  return true;
}

}  // namespace

void FakeInterpreter::Reset() {
  variables.clear();
  set_order.clear();
  registered.clear();
  register_calls.clear();
  deregister_calls.clear();
  refuse = nullptr;
}

// Gives an empty string both for an unset variable and for one set to nothing; Has tells them
// apart.
std::string FakeInterpreter::Get(const std::string& name) const {
  auto it = variables.find(name);
  return it == variables.end() ? std::string() : it->second;
}

FakeInterpreter& Interpreter() {
  static FakeInterpreter interpreter;
  return interpreter;
}

CallResult Invoke(RexxFunctionHandler* entry, const std::vector<Arg>& args) {
  std::vector<std::unique_ptr<char[]>> storage;
  // The extra element gives argv.data() real storage to point to even when args is empty.
  std::vector<RXSTRING> argv(args.size() + 1);
  for (size_t i = 0; i < args.size(); ++i) {
    if (!args[i]) {
      argv[i] = RXSTRING{0, nullptr};
      continue;
    }
    // Each argument has a heap block of exactly its size plus the zero byte, so a read beyond that
    // leaves the block.
    storage.emplace_back(new char[args[i]->size() + 1]);
    std::memcpy(storage.back().get(), args[i]->data(), args[i]->size());
    storage.back()[args[i]->size()] = '\0';
    argv[i] = RXSTRING{args[i]->size(), storage.back().get()};
  }
  char buffer[256];
  // Bytes that the entry counts in its length but never writes show up as '#' in the text.
  std::memset(buffer, '#', sizeof buffer);
  RXSTRING result{sizeof buffer, buffer};
  CallResult out;
  out.rc = entry("TEST", args.size(), argv.data(), "SESSION", &result);
  // A changed pointer means the entry returned a block of its own; it is released with free, so it
  // must come from malloc.
  if (result.strptr != buffer) {
    out.allocated = true;
    out.text.assign(result.strptr, result.strlength);
    std::free(result.strptr);
  } else {
    // A length of 300 sets overlong, and only the 256 bytes that exist are copied.
    out.overlong = result.strlength > sizeof buffer;
    out.text.assign(buffer, out.overlong ? sizeof buffer : result.strlength);
  }
  return out;
}

}  // namespace tavin_test

// The interpreter's interface, as the library sees it in the test program.
extern "C" unsigned long RexxRegisterFunctionDll(const char* name, const char* module,
                                                 const char* routine) {
  auto& in = tavin_test::Interpreter();
  // Recorded before it is judged, so refused registrations are listed too.
  in.register_calls.push_back(name);
  if (std::strcmp(name, routine) != 0) return 1;
  if (in.registered.count(name) != 0) return 10;  // already registered
  in.registered[name] = module;
  return 0;
}

extern "C" unsigned long RexxDeregisterFunction(const char* name) {
  auto& in = tavin_test::Interpreter();
  in.deregister_calls.push_back(name);
  return in.registered.erase(name) != 0 ? 0 : 30;
}

// A chain of requests is taken in order, each with its own answer, as the
// interpreter does; the call answers all their answers together.
extern "C" unsigned long RexxVariablePool(PSHVBLOCK request) {
  auto& in = tavin_test::Interpreter();
  unsigned long answer = RXSHV_OK;
  for (; request != nullptr; request = request->shvnext) {
    std::string name(request->shvname.strptr, request->shvname.strlength);
    // A malformed request ends the call at once: those in front of it have taken effect, those
    // behind it are never looked at.
    if (request->shvnamelen != request->shvname.strlength ||
        request->shvvaluelen != request->shvvalue.strlength || request->shvcode != RXSHV_SET) {
      return RXSHV_BADN;  // a request the library must never make
    }
    // A refused name does not stop the chain: if the second of three is refused, the first and
    // third are still set.
    if (!tavin_test::IsValidName(name) || (in.refuse && in.refuse(name))) {
      request->shvret = RXSHV_BADN;
      answer |= RXSHV_BADN;
      continue;
    }
    in.variables[name].assign(request->shvvalue.strptr, request->shvvalue.strlength);
    in.set_order.push_back(name);
    request->shvret = RXSHV_OK;
  }
  return answer;
}
