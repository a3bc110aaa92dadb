// The cheap look at a profile's directory, and the whole look at its path.
#include "host/linux/profiles/file_at_path.h"

#include <fcntl.h>
#include <unistd.h>

#include "host/linux/core/settled_times.h"

namespace ktx {
namespace {

int64_t CoarseMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool Same(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// Keeps a descriptor of the directory the path names now (the one kept
// already, while the path still leads to it).
bool FileAtPath::OpenDirectoryOf(const std::string& path) {
  std::string directory = DirectoryOf(path);
  struct stat now;
  if (stat(directory.c_str(), &now) != 0) return false;
  if (directory_.get() >= 0 && now.st_dev == directory_device_ && now.st_ino == directory_inode_) {
    return true;
  }
  directory_.Reset(open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat opened;
  if (directory_.get() < 0 || fstat(directory_.get(), &opened) != 0 ||
      opened.st_dev != now.st_dev || opened.st_ino != now.st_ino) {
    return false;  // changed meanwhile: the next call looks again
  }
  directory_device_ = opened.st_dev;
  directory_inode_ = opened.st_ino;
  return true;
}

bool FileAtPath::Look(const std::string& path, struct stat* info) {
  // Any change of the directory from here on is stamped this time or a
  // later one, less a tick of the stamping clock.
  timespec looked;
  clock_gettime(CLOCK_REALTIME, &looked);
  int64_t looked_ms = CoarseMilliseconds();
  settled_ = false;
  struct stat directory;
  bool watched = OpenDirectoryOf(path) && fstat(directory_.get(), &directory) == 0;
  if (stat(path.c_str(), info) != 0) return false;
  looked_ms_ = looked_ms;
  if (watched) {
    directory_modified_ = directory.st_mtim;
    directory_changed_ = directory.st_ctim;
    settled_ = TimesSettled(directory_.get(), directory.st_mtim, looked) &&
               TimesSettled(directory_.get(), directory.st_ctim, looked);
  }
  return true;
}

bool FileAtPath::SurelyUnchanged() const {
  if (!settled_ || CoarseMilliseconds() - looked_ms_ >= kFullCheckMilliseconds) return false;
  struct stat directory;
  return fstat(directory_.get(), &directory) == 0 && Same(directory.st_mtim, directory_modified_) &&
         Same(directory.st_ctim, directory_changed_);
}

}  // namespace ktx
