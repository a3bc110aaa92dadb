#include "host/linux/desktop/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ktx {
namespace {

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

}  // namespace

int WriteFileAtomically(const std::string& linux_path, std::string_view bytes,
                        mode_t mode, ExistingFile existing) {
  const size_t slash = linux_path.rfind('/');
  std::string temporary = (slash == std::string::npos ? std::string(".")
                                                      : linux_path.substr(0, slash)) +
                          "/.ktx-entry.XXXXXX";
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
  if (stat(linux_path.c_str(), &st) != 0) return fallback;
  return st.st_mode & 07777;
}

}  // namespace ktx
