// Objects as the file system keeps them: a folder is a directory, a file a
// file, a link a symbolic link, a program or URL a desktop entry.
//
// Every change is whole or nothing. A new object is built in full (entry,
// attribute) under a temporary name in its folder and put in place in one
// step; its ids are written in one transaction before it appears, and
// taken back when it cannot be put in place. An object that a replacement
// takes the place of is exchanged with the new one in one step and
// destroyed last.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/linux/desktop/object_changes.h"
#include "host/linux/desktop/object_ids.h"
#include "host/linux/desktop/object_kinds.h"

namespace ktx {

// The object at the path, in the folder the host's case rule finds it:
// `folder/name`, or the entry of the folder equal to `name` apart from
// case; none when there is neither.
std::optional<std::string> ExistingObject(const std::string& folder, const std::string& name);

// Makes the object `folder/NAME` (NAME from the title) with the changes
// and, when the changes give one, its id; the objects in `replaced` (the
// one at that path included, when there is one) are destroyed once the
// new one is in place, their ids with them. None, with nothing changed,
// when anything fails: a program needs EXENAME, a URL its URL and a link
// its TARGET, and every object in `replaced` must be one that could be
// destroyed.
// `ids` holds what the caller has read of the ids so far.
std::optional<std::string> MakeObject(ObjectKind kind, const std::string& folder,
                                      const std::string& title, const ObjectChanges& changes,
                                      const std::vector<std::string>& replaced, IdChanges* ids);

// Applies the changes to the object at `linux_path` (of `kind`, as read
// for the changes), its ids and handles following a new title; its path
// afterwards. None, with nothing changed, when anything fails.
std::optional<std::string> ChangeObject(const std::string& linux_path, ObjectKind kind,
                                        const ObjectChanges& changes);

// True when the object may be destroyed: it is no predefined folder
// (whatever that is on disk), no read-only file and no folder that holds
// anything but its .directory and stale leftovers.
bool CanDestroyObject(const std::string& linux_path);

// Destroys the object (never a link's target) and forgets its ids: both,
// or neither and false.
bool DestroyObject(const std::string& linux_path);

// True when the entry at `linux_path` is one of the predefined folders
// (the entry itself, a link included, or the directory it leads to).
bool IsPredefinedObject(const std::string& linux_path);

}  // namespace ktx
