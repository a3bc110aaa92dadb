// Small path helpers the desktop services share.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace ktx {

// True when anything is at the path (a dangling link included).
bool EntryExists(const std::string& linux_path);

// True when nothing at all is at the path: no entry, not merely one that
// cannot be looked at.
bool IsGone(const std::string& linux_path);

bool IsDirectory(const std::string& linux_path);

// The path `path` has once the entry at `from` has moved to `to`, or none
// when it is neither `from` nor below it.
std::optional<std::string> MovedPath(const std::string& path, const std::string& from,
                                     const std::string& to);

// Creates the directory and the missing ones on the way; 0 or an errno
// value.
int MakeDirectories(const std::string& linux_path);

// The whole content of a file of at most `limit` bytes; false when it
// cannot be read or is larger, and, unless `follow_links`, when it is a
// symbolic link.
bool ReadWholeFile(const std::string& linux_path, size_t limit, std::string* bytes,
                   bool follow_links = true);

// True for a regular file that is not empty and whose first byte can be
// read.
bool CanReadFile(const std::string& linux_path);

// The Linux path a host name or Linux path names. A Linux path the host
// cannot name (one under no mapped drive, or holding "*" or "?") is
// taken as written. None for a host name that does not resolve.
std::optional<std::string> LinuxPathOf(const std::string& name);

// The entry of the directory that `name` names by the host's case rule:
// `name` itself when it is there, else one equal to it apart from the case
// of A-Z; empty when there is none.
std::string EntryNamedInFolder(const std::string& folder, const std::string& name);

// The directory part and the last component of a path.
std::string ParentOf(const std::string& linux_path);
std::string LastComponent(const std::string& linux_path);

}  // namespace ktx
