#include "host/linux/core/environment_stamp.h"

#include <unistd.h>

namespace ktx {

bool EnvironmentStamp::Unchanged() const {
  char** now = environ;
  if (!taken_ || now != array_) return false;
  if (now == nullptr) return true;
  // Entry by entry, so that nothing behind the array's closing null is
  // read: an array taken again at the same address may be shorter. No
  // entry remembered is null, so a shorter array differs at its end.
  const size_t count = entries_.size();
  for (size_t i = 0; i < count; ++i) {
    if (now[i] != entries_[i]) return false;
  }
  return now[count] == nullptr;
}

void EnvironmentStamp::Take() {
  array_ = environ;
  entries_.clear();
  if (array_ != nullptr) {
    for (char** entry = array_; *entry != nullptr; ++entry) entries_.push_back(*entry);
  }
  taken_ = true;
}

}  // namespace ktx
