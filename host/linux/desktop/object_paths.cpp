/*
 * Answers questions about paths for the desktop code, mostly by asking the file system anew at
 * each call. Whether links are followed differs by function: EntryExists and IsGone look at the
 * entry itself, IsDirectory at its target.
 */
#include "host/linux/desktop/object_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/errors.h"
#include "host/linux/files/listing_cache.h"
#include "host/linux/files/names.h"

namespace ktx {

bool EntryExists(const std::string& linux_path) {
  struct stat st;
  return lstat(linux_path.c_str(), &st) == 0;
}

bool IsGone(const std::string& linux_path) {
  struct stat st;
  // ENOTDIR means that a parent of the path is not a directory, so nothing can be there. Other
  // errors, such as EACCES, leave the question open and give false.
  return lstat(linux_path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool IsDirectory(const std::string& linux_path) {
  struct stat st;
  return stat(linux_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> MovedPath(const std::string& path, const std::string& from,
                                     const std::string& to) {
  if (path == from) return to;
  // The slash check keeps siblings apart: moving /a/b to /x turns /a/b/c into /x/c but leaves
  // /a/bc without a result.
  if (path.size() > from.size() && path.compare(0, from.size(), from) == 0 &&
      path[from.size()] == '/') {
    return to + path.substr(from.size());
  }
  return std::nullopt;
}

int MakeDirectories(const std::string& linux_path) {
  if (IsDirectory(linux_path)) return 0;
  const std::string parent = ParentOf(linux_path);
  // The recursion ends at "/" and ".", which are their own parents.
  if (parent != linux_path && !parent.empty()) {
    if (int error = MakeDirectories(parent)) return error;
  }
  // EEXIST is let through because another process may have just made the directory. The check
  // below tells that from a file of the same name.
  if (mkdir(linux_path.c_str(), 0755) != 0 && errno != EEXIST) return errno;
  return IsDirectory(linux_path) ? 0 : ENOTDIR;
}

namespace {

// Opens a regular file for reading, -1 for anything else: a named pipe or
// a device would block the read or never end it.
int OpenRegularFile(const std::string& linux_path, bool follow_links = true) {
  // O_NONBLOCK keeps the open itself from waiting on a named pipe without a writer. The type is
  // then checked on the descriptor, so it is that of the file actually opened.
  int fd = open(linux_path.c_str(),
                O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW));
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool ReadWholeFile(const std::string& linux_path, size_t limit, std::string* bytes,
                   bool follow_links) {
  int fd = OpenRegularFile(linux_path, follow_links);
  if (fd < 0) return false;
  bytes->clear();
  char chunk[16384];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bytes->append(chunk, static_cast<size_t>(got));
    // Stopping here leaves `got` positive, so the result is false and `bytes` holds partial
    // content that callers must not use.
    if (bytes->size() > limit) break;
  }
  close(fd);
  return got == 0 && bytes->size() <= limit;
}

bool CanReadFile(const std::string& linux_path) {
  int fd = OpenRegularFile(linux_path);
  if (fd < 0) return false;
  char byte;
  ssize_t got;
  do {
    got = read(fd, &byte, 1);
  } while (got < 0 && errno == EINTR);
  close(fd);
  return got == 1;
}

std::optional<std::string> LinuxPathOf(const std::string& name) {
  ResolvedName resolved;
  // The host's reading of the name comes first; a leading "/" matters only when that fails.
  if (ResolveName(name.c_str(), &resolved) == NO_ERROR) return resolved.linux_path;
  if (!name.empty() && name[0] == '/') return name;
  return std::nullopt;
}

std::string EntryNamedInFolder(const std::string& folder, const std::string& name) {
  if (EntryExists(folder + "/" + name)) return name;
  // Without a letter there is no other case to look for, so the listing is not needed.
  if (!HasLetter(name)) return {};
  // Objects are made one after another in the same folder: its listing is
  // followed through its changes rather than read again after each.
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return FindEntryNoCaseFollowed(AT_FDCWD, folder.c_str(), st, name);
}

std::string ParentOf(const std::string& linux_path) {
  const size_t slash = linux_path.rfind('/');
  // A bare name lies in ".", and "/a" lies in "/" rather than in an empty path.
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : linux_path.substr(0, slash);
}

std::string LastComponent(const std::string& linux_path) {
  // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
  return linux_path.substr(linux_path.rfind('/') + 1);
}

}  // namespace ktx
