/*
 * Turns the values of a setup string into an ObjectChanges, stopping at the first one that cannot
 * be taken. Keys are read according to the object's kind, and names of programs, directories and
 * targets are resolved on the way, so code applying the changes gets paths instead of raw names. A
 * field left empty means that its key was not given.
 */
#include "host/linux/desktop/object_changes.h"

#include "host/errors.h"
#include "host/linux/desktop/desktop_entry.h"
#include "host/linux/desktop/object_ids.h"
#include "host/linux/desktop/object_paths.h"
#include "host/linux/desktop/program_exec.h"
#include "host/linux/desktop/xdg_places.h"
#include "host/linux/files/names.h"

namespace ktx {
namespace {

// The return value tells whether the word was understood and `out` carries the answer, so a
// missing TERMINAL stays distinct from NO.
bool ReadBoolean(const std::string& value, std::optional<bool>* out) {
  if (EqualNoCase(value, "YES")) {
    *out = true;
  } else if (EqualNoCase(value, "NO")) {
    *out = false;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> ObjectPathOfName(const std::string& name) {
  // A predefined folder is created on demand, so asking for its path can change the disk.
  if (std::optional<std::string> folder = PredefinedFolder(name)) {
    if (MakeDirectories(*folder) != 0) return std::nullopt;
    return folder;
  }
  // A name starting with '<' is looked up only as an id and never falls through to the file
  // system.
  if (!name.empty() && name[0] == '<') return ObjectOfId(name);
  ResolvedName resolved;
  if (ResolveName(name.c_str(), &resolved) != NO_ERROR) return std::nullopt;
  // A dangling link is an object too: a link whose target has gone.
  if (!resolved.exists && !EntryExists(resolved.linux_path)) return std::nullopt;
  return resolved.linux_path;
}

// On false, `changes` may be partly filled and must not be applied.
bool ReadChanges(const SetupValues& setup, ObjectKind kind, ObjectChanges* changes) {
  *changes = ObjectChanges{};
  if (auto id = setup.Get("OBJECTID")) {
    if (!IsObjectIdForm(*id) || PredefinedFolder(*id)) return false;
    changes->object_id = *id;
  }
  if (auto title = setup.Get("TITLE")) {
    if (title->empty()) return false;
    // The check below runs on the converted text, since that is what the entry will store.
    changes->title = Utf8FromLatin1Bytes(*title);
    if (IsEntryKind(kind) && !CanCarry(*changes->title)) return false;
  }
  // Links carry no icon of their own: Linux keeps no user attributes on a
  // symbolic link, and the target's icon is not the link's to change.
  if (kind == ObjectKind::kLink) {
    // These keys only raise a flag here: ChangeObject refuses a link that has it, while MakeObject
    // does not look at it.
    for (const char* key : {"ICONFILE", "EXENAME", "PARAMETERS", "STARTUPDIR", "TERMINAL", "URL"}) {
      if (setup.Has(key)) changes->other_kinds_keys = true;
    }
  }
  if (auto icon = setup.Get("ICONFILE"); icon && kind != ObjectKind::kLink) {
    changes->icon_path = LinuxPathOf(*icon);
    if (!changes->icon_path) return false;
  }
  if (kind == ObjectKind::kProgram) {
    if (auto exe = setup.Get("EXENAME")) {
      changes->program = ProgramOfExeName(*exe);
      if (!changes->program || !CanCarry(*changes->program)) return false;
    }
    if (auto parameters = setup.Get("PARAMETERS")) {
      if (!CanCarry(*parameters)) return false;
      changes->parameters = *parameters;
    }
    if (auto directory = setup.Get("STARTUPDIR")) {
      changes->startup_dir = LinuxPathOf(*directory);
      if (!changes->startup_dir || !CanCarry(*changes->startup_dir)) return false;
    }
    if (auto terminal = setup.Get("TERMINAL")) {
      if (!ReadBoolean(*terminal, &changes->terminal)) return false;
    }
  }
  if (kind == ObjectKind::kUrl) {
    if (auto url = setup.Get("URL")) {
      if (url->empty() || !CanCarry(*url)) return false;
      changes->url = *url;
    }
  }
  if (kind == ObjectKind::kLink) {
    if (auto target = setup.Get("TARGET")) {
      // Read last because the lookup may create a predefined folder; a bad id or title has already
      // returned by then.
      changes->target = ObjectPathOfName(*target);
      if (!changes->target) return false;
    }
  }
  return true;
}

}  // namespace ktx
