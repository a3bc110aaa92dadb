// WinCreateObject, WinQueryObject, WinSetObjectData and WinDestroyObject.
//
// An object "exists" for WinCreateObject when the id its setup string
// gives is in use or its file system entry is already there. Failing,
// replacing and updating then follow the creation flags; a replacement
// destroys what it replaces only once everything it needs has been
// checked, and never a folder that still holds anything.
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

// The objects a new one would collide with: the one its id names and the
// one at its path, each once.
std::vector<std::string> ExistingObjects(const ObjectChanges& changes, const std::string& path) {
  std::vector<std::string> existing;
  if (changes.object_id) {
    if (std::optional<std::string> holder = ObjectOfId(*changes.object_id)) {
      existing.push_back(*holder);
    }
  }
  if (EntryExists(path) && (existing.empty() || existing[0] != path)) existing.push_back(path);
  return existing;
}

HOBJECT HandleOf(const std::optional<std::string>& path) {
  return path ? HandleOfPath(*path) : 0;
}

// Applies the setup string to the object at `path`, its changes read for
// the kind it is.
std::optional<std::string> UpdateObject(const std::string& path, const SetupValues& setup) {
  std::optional<ObjectKind> kind = KindOfEntry(path);
  ObjectChanges changes;
  if (!kind || !ReadChanges(setup, *kind, &changes)) return std::nullopt;
  if (setup.Empty()) return path;
  return ChangeObjectFiles(path, *kind, changes);
}

HOBJECT CreateObject(PCSZ class_name, PCSZ title, PCSZ setup_string, PCSZ location,
                     ULONG flags) {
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
  const std::string name =
      ObjectEntryName(Utf8FromLatin1Bytes(changes.title.value_or(title)), *kind);
  const std::string path = *folder + "/" + name;

  std::vector<std::string> existing = ExistingObjects(changes, path);
  if (!existing.empty()) {
    if (flags == CO_FAILIFEXISTS) return 0;
    if (flags == CO_UPDATEIFEXISTS) return HandleOf(UpdateObject(existing.front(), setup));
    // Nothing is destroyed for a replacement that could not be made.
    if (!CanCreateObject(*kind, title, changes)) return 0;
    for (const std::string& old : existing) {
      if (!CanDestroyObject(old)) return 0;
    }
    for (const std::string& old : existing) {
      if (!DestroyObjectFiles(old)) return 0;
    }
  }
  return HandleOf(CreateObjectFiles(*kind, *folder, title, changes));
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
    return path && ktx::DestroyObjectFiles(*path) ? 1 : 0;
  });
}
