// Reading a terminfo entry by its type name without taking over the
// process's current terminal: ncurses keeps one current entry, which the
// interpreter or another library may use, so an entry is loaded, read and
// let go again with the previous one put back. The library is opened at
// the first use (loaded_library.h).
#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace ktx {

// The one lock that every use of ncurses' terminfo functions holds: they
// keep their state in globals.
std::mutex& TerminfoLock();

class TerminfoEntry {
 public:
  // The capability's value, or null when the entry lacks it.
  const char* String(const char* name) const;
  // The number, or 0 when the entry lacks it.
  int Number(const char* name) const;
};

// A parameterised capability with two parameters put in. Without
// terminfo's library, the ECMA-48 forms' parameters are put in by the
// host (%i, %p1, %p2, %d), and any other capability is empty.
std::string FormatCapability(const char* capability, int p1, int p2);

// Calls `read` with the entry of `term` while it is loaded; false (and no
// call) when there is no such entry, or no terminfo library.
bool LoadTerminfo(const char* term, const std::function<void(const TerminfoEntry&)>& read);

}  // namespace ktx
