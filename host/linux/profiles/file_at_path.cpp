// The cheap look at a profile's directory, and the whole look at its path.
#include "host/linux/profiles/file_at_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace ktx {
namespace {

int64_t CoarseMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool Earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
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

FileAtPath::~FileAtPath() {
  if (directory_fd_ >= 0) close(directory_fd_);
}

FileAtPath::FileAtPath(FileAtPath&& other) noexcept { *this = std::move(other); }

FileAtPath& FileAtPath::operator=(FileAtPath&& other) noexcept {
  if (this != &other) {
    if (directory_fd_ >= 0) close(directory_fd_);
    directory_fd_ = std::exchange(other.directory_fd_, -1);
    directory_device_ = other.directory_device_;
    directory_inode_ = other.directory_inode_;
    directory_modified_ = other.directory_modified_;
    directory_changed_ = other.directory_changed_;
    settled_ = std::exchange(other.settled_, false);
    looked_ms_ = other.looked_ms_;
  }
  return *this;
}

// Keeps a descriptor of the directory the path names now (the one kept
// already, while the path still leads to it).
bool FileAtPath::OpenDirectoryOf(const std::string& path) {
  std::string directory = DirectoryOf(path);
  struct stat now;
  if (stat(directory.c_str(), &now) != 0) return false;
  if (directory_fd_ >= 0 && now.st_dev == directory_device_ && now.st_ino == directory_inode_) {
    return true;
  }
  if (directory_fd_ >= 0) close(directory_fd_);
  directory_fd_ = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat opened;
  if (directory_fd_ < 0 || fstat(directory_fd_, &opened) != 0 || opened.st_dev != now.st_dev ||
      opened.st_ino != now.st_ino) {
    return false;  // changed meanwhile: the next call looks again
  }
  directory_device_ = opened.st_dev;
  directory_inode_ = opened.st_ino;
  return true;
}

bool FileAtPath::Look(const std::string& path, struct stat* info) {
  // Any change of the directory from here on gets a time from this tick
  // or a later one.
  timespec tick;
  clock_gettime(CLOCK_REALTIME_COARSE, &tick);
  int64_t looked_ms = CoarseMilliseconds();
  settled_ = false;
  struct stat directory;
  bool watched = OpenDirectoryOf(path) && fstat(directory_fd_, &directory) == 0;
  if (stat(path.c_str(), info) != 0) return false;
  looked_ms_ = looked_ms;
  if (watched) {
    directory_modified_ = directory.st_mtim;
    directory_changed_ = directory.st_ctim;
    settled_ = Earlier(directory.st_mtim, tick) && Earlier(directory.st_ctim, tick);
  }
  return true;
}

bool FileAtPath::SurelyUnchanged() const {
  if (!settled_ || CoarseMilliseconds() - looked_ms_ >= kFullCheckMilliseconds) return false;
  struct stat directory;
  return fstat(directory_fd_, &directory) == 0 && Same(directory.st_mtim, directory_modified_) &&
         Same(directory.st_ctim, directory_changed_);
}

}  // namespace ktx
