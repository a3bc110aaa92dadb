// Host attributes of Linux files.
//
// D is the directory bit; R is "the owner may not write". A, H and S are
// kept in the extended attribute user.ktx.attrib; without it A is set for
// files, H for names beginning with ".", S is clear. When A is cleared the
// modification time is stored with it, and A reads as set again once the
// file has been modified.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "host/types.h"

namespace ktx {

// The attribute bits of the entry at `linux_path`, whose stat data (links
// followed) is `st` and whose own name is `name`.
ULONG QueryAttributes(const std::string& linux_path, const struct stat& st, std::string_view name);

// An entry by the directory open at `dir_fd` and its name there; its Linux
// path is `prefix` followed by `relative`, used where a name relative to a
// descriptor cannot be (dir_fd -1: the path alone).
struct EntryName {
  int dir_fd;
  const char* relative;
  std::string_view prefix;
};

// QueryAttributes for an entry named relative to a directory descriptor,
// which spares the walk of its whole path.
ULONG QueryAttributesAt(const EntryName& entry, const struct stat& st, std::string_view name);

// Sets A, H, R and S as `attributes` says; the directory bit is never
// changed. Where the file system keeps no extended attributes, a change of
// A, H or S answers ERROR_ACCESS_DENIED and changes nothing.
APIRET SetAttributes(const std::string& linux_path, const struct stat& st, std::string_view name,
                     ULONG attributes);

}  // namespace ktx
