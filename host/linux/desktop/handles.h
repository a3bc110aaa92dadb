// Object handles: small non-zero numbers of a table of this process, each
// standing for the path of one object. A path asked for again gets the
// handle it already has. The table grows with the objects a process
// names, and a lookup costs the same at any size; the handle of an object
// that was destroyed is given out again only once every number has been
// used.
#pragma once

#include <optional>
#include <string>

#include "host/types.h"

namespace ktx {

// The handle of the object at `linux_path`; 0 only when every number
// stands for an object that is still there.
HOBJECT HandleOfPath(const std::string& linux_path);

// The path a handle stands for, when it is one this process gave out and
// its object is still there.
std::optional<std::string> PathOfHandle(HOBJECT handle);

// Handles follow their objects when the entry at `from` (and, for a
// folder, everything in it) moves to `to`.
void MoveHandles(const std::string& from, const std::string& to);

// The handle of the object at `linux_path`, destroyed, stands for nothing.
void ReleaseHandle(const std::string& linux_path);

// Empties the table, for tests (and fuzzing) that start each case afresh.
void ResetHandles();

}  // namespace ktx
