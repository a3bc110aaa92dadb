/*
 * Makes a temporary directory, maps a drive letter to it through KTX_DRIVES and changes into it;
 * the destructor puts both back and removes the tree. The environment and the working directory
 * belong to the whole process, so drives whose lives overlap must end in the reverse order of
 * their making. The file helpers build their names with Path and do not depend on the working
 * directory.
 */
#include "support/scratch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavin_test {

ScratchDrive::ScratchDrive(char letter, bool with_root, const char* parent) {
  const char* tmp = parent != nullptr ? parent : std::getenv("TMPDIR");
  std::string pattern = std::string(tmp ? tmp : "/tmp") + "/tavin-test.XXXXXX";
  // mkdtemp replaces the X's in place, so afterwards pattern holds the name of the new directory.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  char real[PATH_MAX];
  // With links resolved, path_ agrees with what getcwd reports after the chdir, even when TMPDIR
  // is itself a link.
  path_ = realpath(pattern.c_str(), real) ? real : pattern;
  char cwd[PATH_MAX];
  old_cwd_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
  if (const char* drives = std::getenv("KTX_DRIVES")) {
    had_drives_ = true;
    old_drives_ = drives;
  }
  std::string drives = std::string(1, letter) + "=" + path_;
  // With the default letter the setting reads "C=/;T=" followed by the path.
  if (with_root) drives = "C=/;" + drives;
  setenv("KTX_DRIVES", drives.c_str(), 1);
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir");
}

ScratchDrive::~ScratchDrive() {
  // The process steps out first, since the removal below would leave it in a directory that no
  // longer exists.
  if (chdir(old_cwd_.c_str()) != 0) {
    // The old directory is gone; the scratch tree is removed all the same.
  }
  if (had_drives_) {
    setenv("KTX_DRIVES", old_drives_.c_str(), 1);
  } else {
    unsetenv("KTX_DRIVES");
  }
  std::error_code ignored;
  // Read-only directories would stop the removal.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Setting permissions follows a link to its target, which may lie outside the tree, so links
    // are passed over. A directory gets its bits before the iterator steps into it.
    if (!it->is_symlink()) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDrive::Path(const std::string& relative) const {
  return relative.empty() ? path_ : path_ + "/" + relative;
}

void ScratchDrive::MakeDir(const std::string& relative) const {
  std::filesystem::create_directories(Path(relative));
}

void ScratchDrive::WriteFile(const std::string& relative, const std::string& bytes) const {
  std::ofstream out(Path(relative), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + relative);
}

void ScratchDrive::WriteAt(const std::string& relative, unsigned long long offset,
                           const std::string& bytes) const {
  // Without O_TRUNC the bytes outside the written range stay, so several calls can build up one
  // file.
  int fd = open(Path(relative).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + relative);
  ssize_t written = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  close(fd);
  if (written != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("cannot write " + relative);
  }
}

// A missing file reads as an empty string, just as an empty one does; Exists tells them apart.
std::string ScratchDrive::ReadFile(const std::string& relative) const {
  std::ifstream in(Path(relative), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool ScratchDrive::Exists(const std::string& relative) const {
  struct stat st;
  // lstat looks at the entry itself, so a dangling link counts as existing.
  return lstat(Path(relative).c_str(), &st) == 0;
}

}  // namespace tavin_test
