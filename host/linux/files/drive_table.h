// The drive table: which Linux directory each drive letter stands for.
//
// It comes from KTX_DRIVES ("C=/;D=/srv/data"), else it is C=/ alone.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "host/types.h"

namespace ktx {

struct DriveTable {
  // Linux directory of drives 1 (A) to 26 (Z), without a trailing "/"
  // except for "/" itself; empty for a letter with no mapping.
  std::array<std::string, 27> directory;
  // The same directory as KTX_DRIVES writes it, where a link on the way
  // makes that differ from `directory`; empty otherwise.
  std::array<std::string, 27> written;

  bool Mapped(int drive) const { return drive >= 1 && drive <= 26 && !directory[drive].empty(); }
  // Bit 0 for A ... bit 25 for Z, for every mapped letter.
  ULONG MappedMask() const;
  // The mapped drive whose directory is the longest prefix of the absolute
  // Linux path (at a component boundary), or 0.
  int DriveOfLinuxPath(std::string_view path) const;
  // The absolute Linux path with its drive's directory in the physical
  // form of `directory`, when the directory as written is its longest
  // prefix; else the path unchanged.
  std::string PhysicalPath(std::string_view path) const;
};

// Parses a KTX_DRIVES setting (null: not set). Entries "X=/dir" are
// separated by ";"; blanks around an entry, its letter and its "=" are
// ignored, and the letter may be lower case. An entry of any other form
// (no letter, no "=", a directory that does not begin with "/") is passed
// over, and when a letter is given twice its later entry holds. A setting
// with no usable entry counts as absent.
DriveTable ParseDriveSetting(const char* setting);

// The table in force now, shared with whoever else holds it (the holder's
// copy stays as it was when KTX_DRIVES changes). KTX_DRIVES is read again
// when it changes, so tests can map drives of their own.
std::shared_ptr<const DriveTable> CurrentDriveTable();

// Lexically normalised absolute Linux path: no "." or ".." components, no
// repeated or trailing "/".
std::string NormaliseLinuxPath(std::string_view path);

}  // namespace ktx
