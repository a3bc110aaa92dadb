// The default mapping of Linux failures to host return codes, and the guard
// that keeps exceptions inside a host service.
//
// HostCodeFromErrno is what a service answers for an errno it has no rule
// of its own for. Many services map some errno values themselves before
// falling back to it, where the host's answer depends on what was being
// done (a directory missing on the way, a name that exists already, an
// attribute that is not there); those rules stay beside the call they
// belong to.
#pragma once

#include "host/types.h"

namespace ktx {

// The host code for a Linux errno value. ENOENT maps to
// ERROR_FILE_NOT_FOUND; services that know a directory on the way is
// missing answer ERROR_PATH_NOT_FOUND themselves.
APIRET HostCodeFromErrno(int error);

// Runs `body`, a host service's work, and turns any exception that escapes
// it into ERROR_NOT_ENOUGH_MEMORY (allocation is the only thing that throws
// in the host), so that no exception ever leaves a host service.
template <typename Body>
APIRET Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return 8;  // ERROR_NOT_ENOUGH_MEMORY
  }
}

// The same for services that answer true/false or a handle: an escaping
// exception answers `failure`.
template <typename Result, typename Body>
Result GuardedAnswer(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

}  // namespace ktx
