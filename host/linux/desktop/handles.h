// Object handles: small non-zero numbers of a table of this process, each
// standing for the path of one object. A path asked for again gets the
// handle it already has, so the table grows only with the objects a
// process names.
#pragma once

#include <optional>
#include <string>

#include "host/types.h"

namespace ktx {

// The handle of the object at `linux_path`; 0 when the table is full.
HOBJECT HandleOfPath(const std::string& linux_path);

// The path a handle stands for, when it is one this process gave out and
// its object is still there.
std::optional<std::string> PathOfHandle(HOBJECT handle);

// Handles follow their objects when the entry at `from` (and, for a
// folder, everything in it) moves to `to`.
void MoveHandles(const std::string& from, const std::string& to);

}  // namespace ktx
