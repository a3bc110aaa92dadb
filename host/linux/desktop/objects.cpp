// WinCreateObject, WinQueryObject, WinSetObjectData and WinDestroyObject.
//
// An object "exists" for WinCreateObject when the id its setup string
// gives is in use, or an entry is already at the path its title argument
// (or the setup string's TITLE) gives, by the host's case rule. Failing,
// replacing and updating then follow the creation flags: an update finds
// the object by its id, else by the title argument, and a TITLE in the
// setup string renames it; a replacement makes the new object in full
// before the old one goes, and never destroys a folder that still holds
// anything.
#include <string>
#include <vector>

#include "host/linux/desktop/classes.h"
#include "host/linux/desktop/desktop_entry.h"
#include "host/linux/desktop/desktop_service.h"
#include "host/linux/desktop/handles.h"
#include "host/linux/desktop/object_changes.h"
#include "host/linux/desktop/object_files.h"
#include "host/linux/desktop/object_ids.h"
#include "host/linux/desktop/object_kinds.h"
#include "host/linux/desktop/object_paths.h"
#include "host/linux/desktop/setup_string.h"
#include "host/linux/desktop/xdg_places.h"
#include "host/win.h"

namespace ktx {
namespace {

// The directory a location names: a folder's id (the predefined ones are
// made when first used), or a host name or Linux path of a directory.
std::optional<std::string> LocationFolder(const std::string& location) {
  std::optional<std::string> folder = ObjectPathOfName(location);
  if (!folder || !IsDirectory(*folder)) return std::nullopt;
  return folder;
}

void AddOnce(std::vector<std::string>* paths, const std::optional<std::string>& path) {
  if (!path) return;
  for (const std::string& known : *paths) {
    if (known == *path) return;
  }
  paths->push_back(*path);
}

HOBJECT HandleOf(const std::optional<std::string>& path) { return path ? HandleOfPath(*path) : 0; }

// Applies the setup string to the object at `path`, its changes read for
// the kind it is.
std::optional<std::string> UpdateObject(const std::string& path, const SetupValues& setup) {
  std::optional<ObjectKind> kind = KindOfEntry(path);
  ObjectChanges changes;
  if (!kind || !ReadChanges(setup, *kind, &changes)) return std::nullopt;
  if (setup.Empty()) return path;
  return ChangeObject(path, *kind, changes);
}

HOBJECT CreateObject(PCSZ class_name, PCSZ title, PCSZ setup_string, PCSZ location, ULONG flags) {
  // Objects of registered classes are their modules' to make, not the
  // host's: they get no handle here.
  std::optional<ObjectKind> kind = BuiltInClassKind(class_name);
  if (!kind || title == nullptr || *title == '\0' || location == nullptr) return 0;
  if (flags > CO_UPDATEIFEXISTS) return 0;
  SetupValues setup;
  ObjectChanges changes;
  if (!setup.Parse(setup_string == nullptr ? "" : setup_string) ||
      !ReadChanges(setup, *kind, &changes)) {
    return 0;
  }
  std::optional<std::string> folder = LocationFolder(location);
  if (!folder) return 0;
  const std::string named = Utf8FromLatin1Bytes(title);
  const std::string final_title = changes.title.value_or(named);

  // What exists already: the object with the id, the one the title names,
  // and the one at the path the new object would take.
  std::vector<std::string> existing;
  IdChanges ids;
  if (changes.object_id) {
    IdRecord holder;
    IdAnswer answer = ids.Find(*changes.object_id, &holder);
    if (answer == IdAnswer::kFailed) return 0;  // unknown is not free
    if (answer == IdAnswer::kFound && !IsGone(holder.path)) existing.push_back(holder.path);
  }
  AddOnce(&existing, ExistingObject(*folder, ObjectEntryName(named, *kind)));
  if (final_title != named) {
    AddOnce(&existing, ExistingObject(*folder, ObjectEntryName(final_title, *kind)));
  }

  if (!existing.empty()) {
    if (flags == CO_FAILIFEXISTS) return 0;
    if (flags == CO_UPDATEIFEXISTS) {
      ids.Commit();  // nothing to write: the update makes its own changes
      return HandleOf(UpdateObject(existing.front(), setup));
    }
  }
  return HandleOf(MakeObject(*kind, *folder, final_title, changes, existing, &ids));
}

}  // namespace
}  // namespace ktx

extern "C" HOBJECT WinCreateObject(PCSZ pszClassName, PCSZ pszTitle, PCSZ pszSetupString,
                                   PCSZ pszLocation, ULONG ulFlags) {
  return ktx::DesktopService<HOBJECT>("WinCreateObject", 0, [&]() -> HOBJECT {
    if (pszClassName == nullptr) return 0;
    return ktx::CreateObject(pszClassName, pszTitle, pszSetupString, pszLocation, ulFlags);
  });
}

extern "C" HOBJECT WinQueryObject(PCSZ pszObjectID) {
  return ktx::DesktopService<HOBJECT>("WinQueryObject", 0, [&]() -> HOBJECT {
    if (pszObjectID == nullptr || *pszObjectID == '\0') return 0;
    return ktx::HandleOf(ktx::ObjectPathOfName(pszObjectID));
  });
}

extern "C" BOOL WinSetObjectData(HOBJECT hObject, PCSZ pszSetupString) {
  return ktx::DesktopService<BOOL>("WinSetObjectData", 0, [&]() -> BOOL {
    std::optional<std::string> path = ktx::PathOfHandle(hObject);
    ktx::SetupValues setup;
    if (!path || !setup.Parse(pszSetupString == nullptr ? "" : pszSetupString)) return 0;
    return ktx::UpdateObject(*path, setup) ? 1 : 0;
  });
}

extern "C" BOOL WinDestroyObject(HOBJECT hObject) {
  return ktx::DesktopService<BOOL>("WinDestroyObject", 0, [&]() -> BOOL {
    std::optional<std::string> path = ktx::PathOfHandle(hObject);
    return path && ktx::DestroyObject(*path) ? 1 : 0;
  });
}
