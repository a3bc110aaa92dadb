#include "host/linux/desktop/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

namespace ktx {
namespace {

constexpr std::string_view kTemporaryPrefix = ".ktx-entry.";
// A temporary name of an earlier version, which carried no process, is
// stale once it is older than this.
constexpr time_t kOldFormLifetime = 60;

// Moves the finished file into place. Without replacing, the kernel's
// no-replace rename keeps an entry that appeared meanwhile; file systems
// without it get a hard link, which refuses an existing name just as well.
int MoveIntoPlace(const std::string& from, const std::string& to, ExistingFile existing) {
  if (existing == ExistingFile::kReplace) {
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  unlink(from.c_str());
  return 0;
}

// The directories cleaned in this process, by device and inode.
std::set<std::pair<dev_t, ino_t>>& CleanedFolders() {
  static std::set<std::pair<dev_t, ino_t>> cleaned;
  return cleaned;
}

// Removes a leftover: a file or link, or a folder being built (which
// holds at most its .directory).
void RemoveLeftover(const std::string& path, const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) {
    unlink(path.c_str());
    return;
  }
  unlink((path + "/.directory").c_str());
  rmdir(path.c_str());
}

}  // namespace

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

bool IsStaleLeftover(const std::string& directory, const std::string& name) {
  if (name.compare(0, kTemporaryPrefix.size(), kTemporaryPrefix) != 0) return false;
  struct stat st;
  if (lstat((directory + "/" + name).c_str(), &st) != 0 || st.st_uid != geteuid()) return false;
  const std::string rest = name.substr(kTemporaryPrefix.size());
  const size_t dot = rest.find('.');
  if (dot == std::string::npos) return st.st_mtime + kOldFormLifetime < time(nullptr);
  char* end = nullptr;
  const long pid = std::strtol(rest.c_str(), &end, 10);
  if (end != rest.c_str() + dot || pid <= 0) return false;
  // This process's own are leftovers too: its desktop work is done one
  // step at a time, and none is under way while a directory is cleaned.
  if (pid == getpid()) return true;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void RemoveLeftovers(const std::string& directory) {
  DIR* stream = opendir(directory.c_str());
  if (stream == nullptr) return;
  std::vector<std::string> stale;
  while (struct dirent* entry = readdir(stream)) {
    if (entry->d_name[0] != '.') continue;
    if (IsStaleLeftover(directory, entry->d_name)) stale.emplace_back(entry->d_name);
  }
  closedir(stream);
  for (const std::string& name : stale) {
    const std::string path = directory + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) RemoveLeftover(path, st);
  }
}

std::string TemporaryTemplate(const std::string& directory) {
  struct stat st;
  if (stat(directory.c_str(), &st) == 0 && CleanedFolders().insert({st.st_dev, st.st_ino}).second) {
    RemoveLeftovers(directory);
  }
  return directory + "/" + std::string(kTemporaryPrefix) + std::to_string(getpid()) + ".XXXXXX";
}

void ForgetCleanedFolders() { CleanedFolders().clear(); }

int WriteFileAtomically(const std::string& linux_path, std::string_view bytes, mode_t mode,
                        ExistingFile existing) {
  const size_t slash = linux_path.rfind('/');
  std::string temporary = TemporaryTemplate(
      slash == std::string::npos ? std::string(".") : linux_path.substr(0, slash));
  int fd = mkstemp(temporary.data());
  if (fd < 0) return errno;
  int error = WriteAll(fd, bytes);
  if (error == 0 && fchmod(fd, mode) != 0) error = errno;
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0) error = MoveIntoPlace(temporary, linux_path, existing);
  if (error != 0) unlink(temporary.c_str());
  return error;
}

mode_t ModeOrDefault(const std::string& linux_path, mode_t fallback) {
  struct stat st;
  if (lstat(linux_path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return fallback;
  return st.st_mode & 07777;
}

}  // namespace ktx
