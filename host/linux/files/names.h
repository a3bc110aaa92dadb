// Host names on Linux: drive letters, both separators, the current drive
// and directory, and resolution without regard to the case of A-Z.
//
// A host name is [X:][\]component{\component}, with "/" accepted wherever
// "\" is, in every name. A name that begins with "/" (and so has no drive)
// is a Linux absolute path: it belongs to the drive whose directory is its
// longest prefix for every rule that needs a drive, is nameable under no
// drive as well, and a "\" in it separates components just as in any other
// name. Names are answered in the form they were written: a Linux path
// gives Linux paths ("/"), every other name host names ("X:\", "\").
//
// This is the host's one resolver. Whoever needs to turn a host name or a
// Linux path into the entry on disk calls ResolveName (the Linux path, the
// full name in the form written, the host name, the form); the reverse, a
// Linux path to its host name, is HostNameOfLinuxPath.
//
// Blanks at the end of each component of a host name are dropped before
// the name is used, for finding and for creating, as the original host's
// file systems did; a Linux path keeps every byte. An entry whose name
// ends in a blank therefore cannot be named in host syntax, and searches
// in host syntax pass it over, as they pass over names holding "\".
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

// How a name was written, and so the form of the names answered for it.
enum class NameForm {
  kHost,   // with a drive letter, "\", or relative: answered X:\A\B
  kLinux,  // beginning with "/": answered /a/b
};

// The form of a name as written: kLinux when it begins with "/".
inline NameForm FormOf(const char* name) {
  return name != nullptr && name[0] == '/' ? NameForm::kLinux : NameForm::kHost;
}

// A host name or Linux path resolved to Linux.
struct ResolvedName {
  NameForm form = NameForm::kHost;
  // 1-26; 0 for a Linux path under no drive (its rules are those of a
  // drive whose directory is "/").
  int drive = 0;
  std::string linux_path;  // absolute Linux path of the entry
  // The full name in the form written: X:\A\B, or /a/b for a Linux path
  // (its drive's directory as written, then the rest). Components that
  // exist are in their case on disk, a missing last one as written;
  // "X:\" or "/" at a root. At most 259 bytes.
  std::string full_name;
  // The full name in host form X:\A\B, whatever the form written; empty
  // for a Linux path under no drive or one whose host name would exceed
  // 259 bytes.
  std::string host_name;
  bool exists = false;   // the last component exists (links followed)
  bool is_root = false;  // a drive's root, or "/" under no drive
};

// Resolves `name`, a host name or a Linux path. Every component but the
// last must exist and be a directory (else ERROR_PATH_NOT_FOUND); the last
// may be missing (then `exists` is false). Answers ERROR_INVALID_NAME for
// an empty name or a wildcard in any component, ERROR_FILENAME_EXCED_RANGE
// for a component over 255 bytes or a full name (in the form written)
// over 259, ERROR_INVALID_DRIVE for a letter with no mapping,
// ERROR_NOT_READY for a mapped drive whose directory is missing.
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
APIRET ResolveSearchSpec(const char* spec, ResolvedName* directory, std::string* pattern,
                         struct stat* directory_st = nullptr);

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
