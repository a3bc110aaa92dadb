#include "host/linux/desktop/object_ids.h"

#include "host/linux/desktop/desktop_entry.h"
#include "host/linux/desktop/object_paths.h"
#include "host/linux/desktop/profile_records.h"

namespace ktx {

bool IsObjectIdForm(const std::string& id) {
  if (id.size() < 3 || id.front() != '<' || id.back() != '>') return false;
  if (id.find_first_of("<>", 1) != id.size() - 1) return false;
  return CanCarry(id);
}

std::optional<std::string> ObjectOfId(const std::string& id) {
  std::optional<std::string> key = FindProfileKey(kObjectsApplication, id);
  if (!key) return std::nullopt;
  std::optional<std::string> path = ProfileValue(kObjectsApplication, *key);
  if (path && !path->empty() && EntryExists(*path)) return path;
  DeleteProfileKey(kObjectsApplication, *key);
  return std::nullopt;
}

bool AssignObjectId(const std::string& id, const std::string& linux_path) {
  std::optional<std::string> key = FindProfileKey(kObjectsApplication, id);
  for (const std::string& other : ProfileKeys(kObjectsApplication)) {
    if (key && other == *key) continue;
    if (ProfileValue(kObjectsApplication, other) == linux_path) {
      DeleteProfileKey(kObjectsApplication, other);
    }
  }
  return WriteProfileValue(kObjectsApplication, key.value_or(id), linux_path);
}

void ForgetObjectIds(const std::string& linux_path) {
  for (const std::string& key : ProfileKeys(kObjectsApplication)) {
    if (ProfileValue(kObjectsApplication, key) == linux_path) {
      DeleteProfileKey(kObjectsApplication, key);
    }
  }
}

bool MoveObjectIds(const std::string& from, const std::string& to) {
  bool all = true;
  for (const std::string& key : ProfileKeys(kObjectsApplication)) {
    std::optional<std::string> path = ProfileValue(kObjectsApplication, key);
    if (!path) continue;
    if (std::optional<std::string> moved = MovedPath(*path, from, to)) {
      all = WriteProfileValue(kObjectsApplication, key, *moved) && all;
    }
  }
  return all;
}

}  // namespace ktx
