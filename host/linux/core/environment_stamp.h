// A cheap look at whether the process environment may have changed since
// it was last read, for settings consulted on every call.
#pragma once

#include <vector>

namespace ktx {

// The environment as an array of entries: the `environ` array itself and
// the pointers it holds. setenv, putenv and unsetenv each replace, add or
// move an entry pointer (or the array), so an environment they changed
// never compares unchanged; comparing the pointers costs a fraction of
// looking a setting up by its name. A string written to in place (a
// buffer given to putenv) keeps its pointer: a caller that remembers
// values compares those itself.
class EnvironmentStamp {
 public:
  // True when `environ` holds exactly the entries it held at Take().
  bool Unchanged() const;
  // Remembers the environment as it is now.
  void Take();

 private:
  char** array_ = nullptr;
  std::vector<char*> entries_;
  bool taken_ = false;
};

}  // namespace ktx
