#include "host/linux/desktop/handles.h"

#include <vector>

#include "host/linux/desktop/object_paths.h"

namespace ktx {
namespace {

constexpr size_t kMaxHandles = 65535;

// Handle h is entry h - 1; callers hold the desktop lock.
std::vector<std::string>& Table() {
  static std::vector<std::string> table;
  return table;
}

}  // namespace

HOBJECT HandleOfPath(const std::string& linux_path) {
  std::vector<std::string>& table = Table();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i] == linux_path) return static_cast<HOBJECT>(i + 1);
  }
  if (table.size() >= kMaxHandles) return 0;
  table.push_back(linux_path);
  return static_cast<HOBJECT>(table.size());
}

std::optional<std::string> PathOfHandle(HOBJECT handle) {
  std::vector<std::string>& table = Table();
  if (handle == 0 || handle > table.size()) return std::nullopt;
  const std::string& path = table[handle - 1];
  if (!EntryExists(path)) return std::nullopt;
  return path;
}

void MoveHandles(const std::string& from, const std::string& to) {
  for (std::string& path : Table()) {
    if (std::optional<std::string> moved = MovedPath(path, from, to)) path = *moved;
  }
}

}  // namespace ktx
