#include "host/linux/console/terminfo.h"

#include <term.h>
#include <unistd.h>

#include "host/linux/console/loaded_library.h"

namespace ktx {
namespace {

// The calls of terminfo's library that the console makes.
struct TerminfoCalls {
  decltype(&::setupterm) setupterm = nullptr;
  decltype(&::set_curterm) set_curterm = nullptr;
  decltype(&::del_curterm) del_curterm = nullptr;
  decltype(&::tigetstr) tigetstr = nullptr;
  decltype(&::tigetnum) tigetnum = nullptr;
  decltype(&::tiparm) tiparm = nullptr;
  TERMINAL** current = nullptr;  // the library's cur_term
};

// The library's calls, opened at the first use; null without it.
const TerminfoCalls* Terminfo() {
  static const TerminfoCalls* calls = []() -> const TerminfoCalls* {
    static TerminfoCalls found;
    void* library = OpenTerminalLibrary(TerminalLibrary::Terminfo);
    if (library == nullptr) return nullptr;
    auto find = [library](const char* name, auto* call) {
      return FindTerminalLibraryCall(library, TerminalLibrary::Terminfo, name, call);
    };
    bool all = find("setupterm", &found.setupterm) && find("set_curterm", &found.set_curterm) &&
               find("del_curterm", &found.del_curterm) && find("tigetstr", &found.tigetstr) &&
               find("tigetnum", &found.tigetnum) && find("tiparm", &found.tiparm) &&
               find("cur_term", &found.current);
    return all ? &found : nullptr;
  }();
  return calls;
}

// Without the library, the only capabilities are the ECMA-48 forms this
// host writes itself (Ecma48Capabilities), whose parameters are put in
// here: %i, %p1, %p2, %d and %%. Anything else gives the empty string.
std::string FormatWithoutTerminfo(const char* capability, int p1, int p2) {
  std::string text;
  int parameters[2] = {p1, p2};
  int pushed = 0;
  bool have = false;
  for (const char* p = capability; *p != '\0'; ++p) {
    if (*p != '%') {
      text += *p;
      continue;
    }
    ++p;
    if (*p == '%') {
      text += '%';
    } else if (*p == 'i') {
      ++parameters[0];
      ++parameters[1];
    } else if (*p == 'p' && (p[1] == '1' || p[1] == '2')) {
      pushed = parameters[*++p - '1'];
      have = true;
    } else if (*p == 'd' && have) {
      text += std::to_string(pushed);
      have = false;
    } else {
      return {};
    }
  }
  return text;
}

}  // namespace

std::mutex& TerminfoLock() {
  static std::mutex lock;
  return lock;
}

// An entry is only read while LoadTerminfo has it loaded, so the library
// is there.
const char* TerminfoEntry::String(const char* name) const {
  char* value = Terminfo()->tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return nullptr;
  return value;
}

int TerminfoEntry::Number(const char* name) const {
  int value = Terminfo()->tigetnum(name);
  return value < 0 ? 0 : value;
}

std::string FormatCapability(const char* capability, int p1, int p2) {
  const TerminfoCalls* terminfo = Terminfo();
  if (terminfo == nullptr) return FormatWithoutTerminfo(capability, p1, p2);
  std::lock_guard<std::mutex> lock(TerminfoLock());
  // tiparm formats into a buffer of its own, which the copy leaves before
  // the lock is let go.
  const char* text = terminfo->tiparm(capability, p1, p2);
  return text != nullptr ? std::string(text) : std::string();
}

bool LoadTerminfo(const char* term, const std::function<void(const TerminfoEntry&)>& read) {
  if (term == nullptr || term[0] == '\0') return false;
  const TerminfoCalls* terminfo = Terminfo();
  if (terminfo == nullptr) return false;
  std::lock_guard<std::mutex> lock(TerminfoLock());
  TERMINAL* previous = *terminfo->current;
  int error = 0;
  // No descriptor: the entry is only read here, never used for output, so
  // ncurses has no terminal of ours to query.
  if (terminfo->setupterm(term, -1, &error) != 0) {
    terminfo->set_curterm(previous);
    return false;
  }
  TERMINAL* loaded = terminfo->set_curterm(previous);
  // set_curterm answers the entry it replaced, which is ours; read it by
  // making it current for the length of the call.
  terminfo->set_curterm(loaded);
  read(TerminfoEntry{});
  terminfo->set_curterm(previous);
  terminfo->del_curterm(loaded);
  return true;
}

}  // namespace ktx
