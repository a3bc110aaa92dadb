#include "host/linux/core/environment_stamp.h"

#include <unistd.h>

#include <cstring>

namespace ktx {

bool EnvironmentStamp::Unchanged() const {
  char** now = environ;
  if (!taken_ || now != array_) return false;
  if (now == nullptr) return true;
  // The entry behind the last one first: an entry added leaves the others
  // where they were.
  return now[entries_.size()] == nullptr &&
         std::memcmp(now, entries_.data(), entries_.size() * sizeof(char*)) == 0;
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
