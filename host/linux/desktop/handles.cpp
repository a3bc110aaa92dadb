#include "host/linux/desktop/handles.h"

#include <map>
#include <vector>

#include "host/linux/desktop/object_paths.h"

namespace ktx {
namespace {

constexpr HOBJECT kLastHandle = 0xFFFFFFFEu;

// Handle h is slots[h - 1]; an empty slot stands for nothing. The map,
// ordered, finds a path's handle and the handles below a folder. Callers
// hold the desktop lock.
struct HandleTable {
  std::vector<std::string> slots;
  std::map<std::string, HOBJECT> by_path;
  std::vector<HOBJECT> free;  // emptied slots, used once the numbers run out
};

HandleTable& Table() {
  static HandleTable table;
  return table;
}

}  // namespace

HOBJECT HandleOfPath(const std::string& linux_path) {
  HandleTable& table = Table();
  auto found = table.by_path.find(linux_path);
  if (found != table.by_path.end()) return found->second;
  HOBJECT handle;
  if (table.slots.size() < kLastHandle) {
    table.slots.push_back(linux_path);
    handle = static_cast<HOBJECT>(table.slots.size());
  } else {
    if (table.free.empty()) {
      // Every number is in use: those of objects gone since are free.
      for (auto it = table.by_path.begin(); it != table.by_path.end();) {
        if (IsGone(it->first)) {
          table.slots[it->second - 1].clear();
          table.free.push_back(it->second);
          it = table.by_path.erase(it);
        } else {
          ++it;
        }
      }
      if (table.free.empty()) return 0;
    }
    handle = table.free.back();
    table.free.pop_back();
    table.slots[handle - 1] = linux_path;
  }
  table.by_path.emplace(linux_path, handle);
  return handle;
}

std::optional<std::string> PathOfHandle(HOBJECT handle) {
  HandleTable& table = Table();
  if (handle == 0 || handle > table.slots.size()) return std::nullopt;
  const std::string& path = table.slots[handle - 1];
  if (path.empty() || !EntryExists(path)) return std::nullopt;
  return path;
}

void MoveHandles(const std::string& from, const std::string& to) {
  HandleTable& table = Table();
  std::vector<std::pair<std::string, HOBJECT>> moved;
  auto own = table.by_path.find(from);
  if (own != table.by_path.end()) {
    moved.emplace_back(to, own->second);
    table.by_path.erase(own);
  }
  // Everything below "from/": the keys from "from/" up to "from0".
  const std::string below = from + "/";
  auto it = table.by_path.lower_bound(below);
  while (it != table.by_path.end() && it->first.compare(0, below.size(), below) == 0) {
    moved.emplace_back(to + it->first.substr(from.size()), it->second);
    it = table.by_path.erase(it);
  }
  for (auto& [path, handle] : moved) {
    table.slots[handle - 1] = path;
    // A handle already standing for the new path (a gone object's) gives
    // way.
    auto [at, inserted] = table.by_path.emplace(path, handle);
    if (!inserted) {
      table.slots[at->second - 1].clear();
      at->second = handle;
    }
  }
}

void ReleaseHandle(const std::string& linux_path) {
  HandleTable& table = Table();
  auto found = table.by_path.find(linux_path);
  if (found == table.by_path.end()) return;
  table.slots[found->second - 1].clear();
  table.free.push_back(found->second);
  table.by_path.erase(found);
}

void ResetHandles() {
  HandleTable& table = Table();
  table = HandleTable{};
}

}  // namespace ktx
