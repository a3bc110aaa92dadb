// Object ids ("<NAME>") in the user profile, application KTX.Objects: key
// the id with its brackets, value the object's Linux path. Ids compare
// without regard to the case of A-Z, like class names. An id names one
// object, and an object has at most one id.
#pragma once

#include <optional>
#include <string>

namespace ktx {

// "<" and ">" around at least one character, none of them a bracket, and
// a text that a desktop entry could carry.
bool IsObjectIdForm(const std::string& id);

// The path of the object the id names. An id whose object has gone, was
// removed behind the host's back, is forgotten here and names nothing.
std::optional<std::string> ObjectOfId(const std::string& id);

// Gives the object at `linux_path` the id, in place of any id it had.
bool AssignObjectId(const std::string& id, const std::string& linux_path);

// Forgets the ids of the object at `linux_path`.
void ForgetObjectIds(const std::string& linux_path);

// Keeps ids with their objects when the entry at `from` (and, for a
// folder, everything in it) moves to `to`.
bool MoveObjectIds(const std::string& from, const std::string& to);

}  // namespace ktx
