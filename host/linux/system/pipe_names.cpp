#include "host/linux/system/pipe_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "host/errors.h"
#include "host/linux/core/errno_map.h"
#include "host/linux/files/names.h"

namespace ktx {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "\PIPE\" or "\PIPE/" in any case; the rest of the name is the pipe's.
bool HasPipePrefix(std::string_view name) {
  return name.size() >= 6 && name[0] == '\\' && EqualNoCase(name.substr(1, 4), "PIPE") &&
         IsSeparator(name[5]);
}

// Walks the components of `rest` down from the pipe directory. Below a
// component that is not there, the rest is taken as written.
APIRET ResolveBelowPipeDirectory(std::string_view rest, PipePlace* place) {
  std::string path = PipeDirectory();
  bool reachable = true;
  bool any = false;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    size_t start = i;
    while (i < rest.size() && !IsSeparator(rest[i])) ++i;
    if (i == start) break;
    std::string_view component = rest.substr(start, i - start);
    if (component.size() > kMaxComponent) return ERROR_FILENAME_EXCED_RANGE;
    any = true;
    std::string candidate = path + "/" + std::string(component);
    struct stat st;
    if (reachable && lstat(candidate.c_str(), &st) != 0) {
      std::string match = FindNoCase(path, component);
      if (match.empty()) {
        reachable = false;
      } else {
        candidate = path + "/" + match;
      }
    }
    path = std::move(candidate);
  }
  if (!any) return ERROR_INVALID_NAME;
  struct stat st;
  place->exists = stat(path.c_str(), &st) == 0;
  place->linux_path = std::move(path);
  return NO_ERROR;
}

}  // namespace

std::string PipeDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    std::string directory(runtime);
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    if (directory == "/") directory.clear();
    return directory + "/ktx/pipe";
  }
  return "/tmp/ktx-" + std::to_string(getuid()) + "/pipe";
}

APIRET ResolvePipeName(const char* name, PipePlace* place) {
  return Guarded([&]() -> APIRET {
    *place = PipePlace{};
    if (HasPipePrefix(name)) {
      return ResolveBelowPipeDirectory(std::string_view(name).substr(6), place);
    }
    ResolvedName resolved;
    APIRET rc = ResolveName(name, &resolved);
    if (rc == ERROR_PATH_NOT_FOUND) return NO_ERROR;  // not there yet
    if (rc != NO_ERROR) return rc;
    place->linux_path = std::move(resolved.linux_path);
    place->exists = resolved.exists;
    return NO_ERROR;
  });
}

}  // namespace ktx
