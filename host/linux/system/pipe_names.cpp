#include "host/linux/system/pipe_names.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "host/errors.h"
#include "host/linux/core/descriptor.h"
#include "host/linux/core/errno_map.h"
#include "host/linux/files/listing_cache.h"
#include "host/linux/files/names.h"

namespace ktx {
namespace {

constexpr std::string_view kPipePrefix = "\\PIPE";  // as a full name counts it

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "\PIPE\" or "\PIPE/" in any case; the rest of the name is the pipe's.
bool HasPipePrefix(std::string_view name) {
  return name.size() >= 6 && name[0] == '\\' && EqualNoCase(name.substr(1, 4), "PIPE") &&
         IsSeparator(name[5]);
}

std::mutex fallback_mutex;
std::string fallback_base = "/tmp";

std::string FallbackBase() {
  std::lock_guard<std::mutex> lock(fallback_mutex);
  return fallback_base;
}

// The pipe directory as a base the caller trusts as it is (the runtime
// directory, or /tmp) and the two levels below it that must be the
// caller's own.
struct PipeLevels {
  std::string base;
  std::string own;   // "ktx", or "ktx-UID"
  std::string pipe;  // "pipe"
};

PipeLevels Levels() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    std::string directory(runtime);
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return {directory, "ktx", "pipe"};
  }
  return {FallbackBase(), "ktx-" + std::to_string(getuid()), "pipe"};
}

std::string Join(const std::string& directory, std::string_view name) {
  std::string path = directory == "/" ? std::string() : directory;
  path += '/';
  path += name;
  return path;
}

// A directory only the caller can change: no link, the caller's own, and
// no write permission for group or others.
bool IsOwnDirectory(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The level `name` below the directory open at `at`, made 0700 when it is
// missing, and open only when it is the caller's own directory.
Descriptor OpenOwnLevel(int at, const char* name, struct stat* st) {
  if (fstatat(at, name, st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return Descriptor();
    if (mkdirat(at, name, 0700) != 0 && errno != EEXIST) return Descriptor();
  }
  // O_NOFOLLOW: a link planted since the look above is refused here, and
  // what is checked is what was opened.
  Descriptor level(openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!level.valid() || fstat(level.get(), st) != 0 || !IsOwnDirectory(*st)) {
    return Descriptor();
  }
  return level;
}

// The pipe directory, open, or an invalid descriptor when it cannot be
// had or cannot be trusted.
Descriptor OpenPipeDirectory(const PipeLevels& levels, struct stat* st) {
  Descriptor base(open(levels.base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!base.valid()) return Descriptor();
  Descriptor own = OpenOwnLevel(base.get(), levels.own.c_str(), st);
  if (!own.valid()) return Descriptor();
  return OpenOwnLevel(own.get(), levels.pipe.c_str(), st);
}

// The components of `rest` with "." and ".." applied as written, ".."
// never above the pipe directory. As in any host name, a component's
// trailing blanks are not part of it, and one of blanks only is empty.
// Checks the lengths a host name may have, so that a name of any length
// costs one pass over it.
APIRET SplitPipeName(std::string_view rest, std::vector<std::string_view>* parts) {
  if (rest.size() >= PATH_MAX) return ERROR_FILENAME_EXCED_RANGE;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && IsSeparator(rest[i])) ++i;
    size_t start = i;
    while (i < rest.size() && !IsSeparator(rest[i])) ++i;
    if (i == start) break;
    std::string_view part = rest.substr(start, i - start);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (part.size() > kMaxComponent) return ERROR_FILENAME_EXCED_RANGE;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts->empty()) parts->pop_back();
      continue;
    }
    parts->push_back(part);
  }
  size_t full = kPipePrefix.size();
  for (std::string_view part : *parts) full += 1 + part.size();
  if (full > kMaxFullName) return ERROR_FILENAME_EXCED_RANGE;
  return parts->empty() ? ERROR_INVALID_NAME : NO_ERROR;
}

// The stat data of `name` in the directory open at `at`, links followed,
// matched exactly and then without regard to case (`name` becomes the
// entry's name on disk). False with `*error` 0 when it is not there.
bool LookUp(int at, const struct stat& directory, std::string* name, struct stat* st, int* error) {
  *error = 0;
  if (fstatat(at, name->c_str(), st, 0) == 0) return true;
  if (errno != ENOENT) {
    *error = errno;
    return false;
  }
  struct stat link;
  if (fstatat(at, name->c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0) {
    return false;  // a dangling link: nothing there (yet)
  }
  std::string match = FindEntryNoCase(at, ".", directory, *name);
  if (match.empty()) return false;
  *name = std::move(match);
  if (fstatat(at, name->c_str(), st, 0) == 0) return true;
  if (errno != ENOENT) *error = errno;
  return false;
}

// Walks the components down from the pipe directory through directory
// handles: one lookup per component, however long the name. Below a
// component that is not there, the rest is taken as written.
APIRET WalkBelowPipeDirectory(const std::vector<std::string_view>& parts, PipePlace* place) {
  const PipeLevels levels = Levels();
  struct stat directory_st;
  Descriptor directory = OpenPipeDirectory(levels, &directory_st);
  if (!directory.valid()) return ERROR_ACCESS_DENIED;
  std::string path = Join(Join(levels.base, levels.own), levels.pipe);
  bool reachable = true;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string component(parts[i]);
    const bool last = i + 1 == parts.size();
    struct stat st;
    bool found = false;
    if (reachable) {
      int error = 0;
      found = LookUp(directory.get(), directory_st, &component, &st, &error);
      if (error == EACCES || error == EPERM) return ERROR_ACCESS_DENIED;
      if (error != 0 && error != ENOTDIR && error != ELOOP) return HostCodeFromErrno(error);
    }
    path += '/';
    path += component;
    if (last) {
      place->exists = found;
      if (found) place->st = st;
      break;
    }
    if (!found || !S_ISDIR(st.st_mode)) {
      reachable = false;
      continue;
    }
    int next = openat(directory.get(), component.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) {
      if (errno == EACCES || errno == EPERM) return ERROR_ACCESS_DENIED;
      reachable = false;  // gone since it was looked at
      continue;
    }
    directory.Reset(next);
    directory_st = st;
  }
  place->linux_path = std::move(path);
  return NO_ERROR;
}

}  // namespace

std::string PipeDirectory() {
  const PipeLevels levels = Levels();
  return Join(Join(levels.base, levels.own), levels.pipe);
}

APIRET ResolvePipeName(const char* name, PipePlace* place) {
  return Guarded([&]() -> APIRET {
    *place = PipePlace{};
    if (HasPipePrefix(name)) {
      std::vector<std::string_view> parts;
      if (APIRET rc = SplitPipeName(std::string_view(name).substr(6), &parts)) return rc;
      return WalkBelowPipeDirectory(parts, place);
    }
    ResolvedName resolved;
    APIRET rc = ResolveName(name, &resolved);
    if (rc == ERROR_PATH_NOT_FOUND) return NO_ERROR;  // not there yet
    if (rc != NO_ERROR) return rc;
    place->linux_path = std::move(resolved.linux_path);
    place->exists = resolved.exists && stat(place->linux_path.c_str(), &place->st) == 0;
    return NO_ERROR;
  });
}

void SetPipeFallbackBaseForTesting(const char* base) {
  std::lock_guard<std::mutex> lock(fallback_mutex);
  fallback_base = base != nullptr ? base : "/tmp";
}

}  // namespace ktx
