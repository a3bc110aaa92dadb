// Objects as the file system keeps them: a folder is a directory, a file a
// file, a link a symbolic link, a program or URL a desktop entry. Each
// operation changes all it is asked to or, on failure, nothing.
#pragma once

#include <optional>
#include <string>

#include "host/linux/desktop/object_changes.h"
#include "host/linux/desktop/object_kinds.h"

namespace ktx {

// True when everything an object of this kind needs is there and can be
// read: what the object's kind requires, a title a file name can hold,
// an icon file that can be read. Checked before anything is replaced.
bool CanCreateObject(ObjectKind kind, const std::string& title, const ObjectChanges& changes);

// Makes the object in `folder`; its Linux path, or none with nothing left
// behind. A program needs EXENAME, a URL its URL and a link its TARGET.
// An object already at its path is left alone (none).
std::optional<std::string> CreateObjectFiles(ObjectKind kind, const std::string& folder,
                                             const std::string& title,
                                             const ObjectChanges& changes);

// Applies the changes to the object at `linux_path` (of `kind`, as read
// for the changes); its path afterwards, which a new title changes.
std::optional<std::string> ChangeObjectFiles(const std::string& linux_path, ObjectKind kind,
                                             const ObjectChanges& changes);

// True when the object may be destroyed: it is no predefined folder, no
// read-only file and no folder that holds anything.
bool CanDestroyObject(const std::string& linux_path);

// Destroys the object (never a link's target) and forgets its ids.
bool DestroyObjectFiles(const std::string& linux_path);

}  // namespace ktx
