// Host names on Linux: drive letters, both separators, the current drive
// and directory, and resolution without regard to the case of A-Z.
//
// A host name is [X:][\]component{\component}, with "/" accepted wherever
// "\" is, in every name: a name that begins with "/" and has no drive is a
// Linux absolute path, on the drive whose directory is its longest prefix,
// and a "\" in it separates components just as in any other name. Names
// handed back always use "\".
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "host/linux/core/ascii.h"  // the case rule names are compared by
#include "host/linux/files/drive_table.h"
#include "host/types.h"

namespace ktx {

constexpr size_t kMaxComponent = 255;  // bytes in one component
constexpr size_t kMaxFullName = 259;   // bytes in a full name X:\...

// The current drive (1-26), from the working directory: the drive whose
// directory is its longest prefix, else the lowest mapped drive.
int CurrentDrive();

// A host name resolved to Linux.
struct ResolvedName {
  int drive = 0;           // 1-26
  std::string linux_path;  // absolute Linux path of the entry
  // The full host name X:\A\B: components that exist in their case on
  // disk, a missing last component as written; "X:\" at a root.
  std::string full_name;
  bool exists = false;     // the last component exists (links followed)
  bool is_root = false;    // the name is a drive's root
};

// Resolves `name`. Every component but the last must exist and be a
// directory (else ERROR_PATH_NOT_FOUND); the last may be missing (then
// `exists` is false). Answers ERROR_INVALID_NAME for an empty name or a
// wildcard in any component, ERROR_FILENAME_EXCED_RANGE for a component
// over 255 bytes or a full name over 259, ERROR_INVALID_DRIVE for a letter
// with no mapping, ERROR_NOT_READY for a mapped drive whose directory is
// missing, ERROR_PATH_NOT_FOUND for a Linux path under no drive.
//
// A name costs one stat when it is written in its case on disk, and one
// lookup per component otherwise, however deep it lies.
APIRET ResolveName(const char* name, ResolvedName* out);

// Splits a search specification at its last separator: resolves the
// directory in front of it (it must exist: ERROR_PATH_NOT_FOUND), and hands
// back the last component as the pattern, wildcards allowed there only.
// "X:" alone, or a trailing separator, gives an empty pattern. The
// directory's stat data, as the resolution found it, goes to
// `*directory_st` when that is given.
APIRET ResolveSearchSpec(const char* spec, ResolvedName* directory,
                         std::string* pattern, struct stat* directory_st = nullptr);

// The entry of the directory open at `fd` (any kind of handle, O_PATH
// too; `directory` its stat data) that `name` names by the case rule:
// `name` itself when it exists (a dangling link included), else the entry
// equal to it apart from case; empty when there is none.
std::string EntryNamed(int fd, const struct stat& directory, std::string_view name);

// The host name of an absolute Linux path (its longest-prefix drive);
// ERROR_PATH_NOT_FOUND when no drive holds it, ERROR_FILENAME_EXCED_RANGE
// when the name would exceed 259 bytes.
APIRET HostNameOfLinuxPath(std::string_view path, std::string* host_name);

// The entry of the Linux directory equal to `name` apart from the case of
// A-Z; the one that sorts first byte-wise when several are. Empty when
// there is none.
std::string FindNoCase(const std::string& directory, std::string_view name);

// True for "*" or "?" anywhere in the text.
bool HasWildcard(std::string_view text);

}  // namespace ktx
