// What a setup string asks of an object of one kind, every value checked
// before anything is changed.
#pragma once

#include <optional>
#include <string>

#include "host/linux/desktop/object_kinds.h"
#include "host/linux/desktop/setup_string.h"

namespace ktx {

struct ObjectChanges {
  std::optional<std::string> object_id;    // OBJECTID, "<...>"
  std::optional<std::string> title;        // TITLE, as UTF-8
  std::optional<std::string> icon_path;    // ICONFILE, as a Linux path
  std::optional<std::string> program;      // EXENAME, as Exec names it
  std::optional<std::string> parameters;   // PARAMETERS, as given
  std::optional<std::string> startup_dir;  // STARTUPDIR, as a Linux path
  std::optional<bool> terminal;            // TERMINAL=YES|NO
  std::optional<std::string> url;          // URL
  std::optional<std::string> target;       // TARGET, the Linux path of an object
  // For a link: the setup string gives keys of other kinds (EXENAME, URL,
  // ICONFILE, ...), which a link cannot take.
  bool other_kinds_keys = false;
};

// The changes of the setup string for an object of `kind`; keys that do
// not apply to the kind, and unknown keys, are passed over. False when a
// value cannot be taken: an id not of the form "<NAME>" or predefined, an
// empty title (or, for a program or URL, one its entry cannot carry), a host name that does not
// resolve, a TERMINAL other than YES or NO, a TARGET that names no object, a value a desktop entry
// cannot carry.
bool ReadChanges(const SetupValues& setup, ObjectKind kind, ObjectChanges* changes);

// The Linux path of the object a name stands for: an id in use or a
// predefined one, or a host name or Linux path of an existing entry.
std::optional<std::string> ObjectPathOfName(const std::string& name);

}  // namespace ktx
