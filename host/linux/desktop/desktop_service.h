// The frame of every desktop service: its fault point, the anchor-block
// rule, one lock for the process's desktop bookkeeping, and no exception
// leaving the service.
#pragma once

#include <mutex>

#include "host/linux/core/anchor.h"
#include "host/linux/core/errno_map.h"
#include "host/linux/core/fault.h"

namespace ktx {

// Held for the length of a desktop service, so that the handle table and
// the read-modify-write steps on the profile's ids are never interleaved
// by two threads of one process.
std::mutex& DesktopLock();

// The desktop services take the profile services' anchor-block rule: they
// take no anchor block as an argument, so a thread that holds none is
// refused.
template <typename Result, typename Body>
Result DesktopService(const char* service, Result failure, Body&& body) noexcept {
  if (TakeFault(service)) return failure;
  if (!ThreadHasAnchorBlock()) return failure;
  return GuardedAnswer<Result>(failure, [&]() -> Result {
    std::lock_guard<std::mutex> lock(DesktopLock());
    return body();
  });
}

}  // namespace ktx
