#include "host/linux/files/name_forms.h"

#include <unistd.h>

#include <climits>
#include <string_view>

#include "host/errors.h"
#include "host/linux/core/errno_map.h"
#include "host/linux/files/names.h"

namespace ktx {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The position of the separator in front of the name's last component, or
// npos when the name has no component in front of its last one to strip
// ("X:", "X:\", "\", "name").
size_t LastSeparator(std::string_view name) {
  size_t end = name.size();
  while (end > 0 && IsSeparator(name[end - 1])) --end;
  size_t start = name.size() >= 2 && name[1] == ':' ? 2 : 0;
  for (size_t i = end; i > start; --i) {
    if (IsSeparator(name[i - 1])) return i - 1 == start ? start : i - 1;
  }
  return std::string_view::npos;
}

// Resolves `name`; when a directory on the way is missing (or its last
// component cannot be resolved as a name), resolves the name in front of
// the last component and appends that component as written.
APIRET LinuxNameOfText(std::string_view name, std::string* linux_path) {
  std::string own(name);
  ResolvedName resolved;
  APIRET rc = ResolveName(own.c_str(), &resolved);
  if (rc == NO_ERROR) {
    *linux_path = std::move(resolved.linux_path);
    return NO_ERROR;
  }
  if (rc != ERROR_PATH_NOT_FOUND && rc != ERROR_INVALID_NAME) return rc;
  size_t separator = LastSeparator(name);
  if (separator == std::string_view::npos) return rc;
  std::string_view last = name.substr(separator + 1);
  while (!last.empty() && IsSeparator(last.back())) last.remove_suffix(1);
  // A host name's components lose their trailing blanks, as the
  // resolution drops them; a Linux path keeps every byte.
  if (name[0] != '/') {
    while (!last.empty() && last.back() == ' ') last.remove_suffix(1);
  }
  // The directory part keeps its root separator ("X:\", "\").
  bool at_root = separator == 0 || (separator == 2 && name[1] == ':');
  std::string_view front = name.substr(0, at_root ? separator + 1 : separator);
  if (front == name) return rc;
  std::string directory;
  if (APIRET front_rc = LinuxNameOfText(front, &directory)) return front_rc;
  if (directory.empty() || directory.back() != '/') directory += '/';
  for (char c : last) directory += c == '\\' ? '/' : c;
  *linux_path = std::move(directory);
  return NO_ERROR;
}

// True when a component of the Linux path `path` is no name a host name
// can give: one that ends in a blank (the host drops it) or holds a
// wildcard (the host would take it as a pattern).
bool HasUnnameableComponent(std::string_view path) {
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component.back() == ' ') return true;
    if (component.find_first_of("*?") != std::string_view::npos) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

APIRET LinuxNameOf(const char* name, std::string* linux_path) {
  return Guarded([&]() -> APIRET {
    if (name == nullptr || name[0] == '\0') return ERROR_INVALID_NAME;
    if (APIRET rc = LinuxNameOfText(name, linux_path)) return rc;
    // The missing components appended as written count towards the host
    // name's 259 bytes as much as the ones found.
    std::string host_name;
    if (name[0] != '/' &&
        HostNameOfLinuxPath(*linux_path, &host_name) == ERROR_FILENAME_EXCED_RANGE) {
      linux_path->clear();
      return ERROR_FILENAME_EXCED_RANGE;
    }
    return NO_ERROR;
  });
}

APIRET HostNameOf(const char* path, std::string* host_name) {
  return Guarded([&]() -> APIRET {
    if (path == nullptr || path[0] == '\0') return ERROR_INVALID_NAME;
    std::string absolute(path);
    if (absolute[0] != '/') {
      char cwd[PATH_MAX];
      if (getcwd(cwd, sizeof cwd) == nullptr) return HostCodeFromErrno(errno);
      std::string directory(cwd);
      if (directory.back() != '/') directory += '/';
      absolute = directory + absolute;
    }
    // A "\" in a Linux path is part of a name, which no host name can
    // hold.
    if (absolute.find('\\') != std::string::npos) return ERROR_PATH_NOT_FOUND;
    std::string linux_path;
    if (LinuxNameOfText(absolute, &linux_path) != NO_ERROR) linux_path = absolute;
    if (HasUnnameableComponent(linux_path)) return ERROR_PATH_NOT_FOUND;
    return HostNameOfLinuxPath(linux_path, host_name);
  });
}

}  // namespace ktx
