#include "host/linux/console/terminfo.h"

#include <term.h>
#include <unistd.h>

namespace ktx {

std::mutex& TerminfoLock() {
  static std::mutex lock;
  return lock;
}

const char* TerminfoEntry::String(const char* name) const {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return nullptr;
  return value;
}

int TerminfoEntry::Number(const char* name) const {
  int value = tigetnum(name);
  return value < 0 ? 0 : value;
}

std::string FormatCapability(const char* capability, int p1, int p2) {
  std::lock_guard<std::mutex> lock(TerminfoLock());
  // tiparm formats into a buffer of its own, which the copy leaves before
  // the lock is let go.
  const char* text = tiparm(capability, p1, p2);
  return text != nullptr ? std::string(text) : std::string();
}

bool LoadTerminfo(const char* term,
                  const std::function<void(const TerminfoEntry&)>& read) {
  if (term == nullptr || term[0] == '\0') return false;
  std::lock_guard<std::mutex> lock(TerminfoLock());
  TERMINAL* previous = cur_term;
  int error = 0;
  // No descriptor: the entry is only read here, never used for output, so
  // ncurses has no terminal of ours to query.
  if (setupterm(term, -1, &error) != 0) {
    set_curterm(previous);
    return false;
  }
  TERMINAL* loaded = set_curterm(previous);
  // set_curterm answers the entry it replaced, which is ours; read it by
  // making it current for the length of the call.
  set_curterm(loaded);
  read(TerminfoEntry{});
  set_curterm(previous);
  del_curterm(loaded);
  return true;
}

}  // namespace ktx
