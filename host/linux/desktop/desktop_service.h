// The frame of every desktop service: its fault point, the anchor-block
// rule, the locks that keep its bookkeeping in order, and no exception
// leaving the service.
#pragma once

#include <mutex>

#include "host/linux/core/anchor.h"
#include "host/linux/core/errno_map.h"
#include "host/linux/core/fault.h"
#include "host/linux/profiles/profile_creation.h"

namespace ktx {

// Held for the length of a desktop service, so that the handle table and
// the steps of a change are never interleaved by two threads of one
// process.
std::mutex& DesktopLock();

// The lock every process of this host shares for the user profile's
// directory (the profile creators' lock), held for the length of a
// desktop service: the check of an object's existence and id and the
// change that follows are one step for every process. False when another
// process held it for longer than the profile services wait.
class DesktopRecordsLock {
 public:
  DesktopRecordsLock();
  bool taken() const { return taken_; }

 private:
  ProfileDirectoryLock lock_;
  bool taken_ = false;
};

// The desktop services take the profile services' anchor-block rule: they
// take no anchor block as an argument, so a thread that holds none is
// refused.
template <typename Result, typename Body>
Result DesktopService(const char* service, Result failure, Body&& body) noexcept {
  if (TakeFault(service)) return failure;
  if (!ThreadHasAnchorBlock()) return failure;
  return GuardedAnswer<Result>(failure, [&]() -> Result {
    std::lock_guard<std::mutex> lock(DesktopLock());
    DesktopRecordsLock records;
    if (!records.taken()) return failure;
    return body();
  });
}

// Forgets what the desktop services keep for the process (handles, the
// directories already cleaned of leftovers), for tests that start each
// case afresh.
void ResetDesktopState();

}  // namespace ktx
