// DosDelete, DosCreateDir and DosDeleteDir.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "host/dos.h"
#include "host/linux/files/ea.h"
#include "host/linux/core/errno_map.h"
#include "host/linux/core/fault.h"
#include "host/linux/files/names.h"

namespace {

// The physical path of an existing directory, or "" when it has none.
std::string PhysicalPath(const std::string& path) {
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr) return {};
  return real;
}

bool IsWorkingDirectory(const std::string& path) {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return false;
  std::string physical = PhysicalPath(path);
  return !physical.empty() && physical == cwd;
}

}  // namespace

// Deletes a file. A symbolic link is deleted itself, never what it points
// to; a directory is refused, and so is a file whose R is set, as on the
// original host (Linux alone would let the owner delete it).
extern "C" APIRET DosDelete(PCSZ pszFile) {
  if (auto code = ktx::TakeFault("DosDelete")) return *code;
  return ktx::Guarded([&]() -> APIRET {
    ktx::ResolvedName resolved;
    if (APIRET rc = ktx::ResolveName(pszFile, &resolved)) return rc;
    if (!resolved.exists) return ERROR_FILE_NOT_FOUND;
    if (resolved.is_root) return ERROR_ACCESS_DENIED;
    struct stat st;
    if (lstat(resolved.linux_path.c_str(), &st) != 0) {
      return ktx::HostCodeFromErrno(errno);
    }
    if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) {
      return ERROR_ACCESS_DENIED;
    }
    if (unlink(resolved.linux_path.c_str()) != 0) {
      return ktx::HostCodeFromErrno(errno);
    }
    return NO_ERROR;
  });
}

// Creates a directory in the case as written, with the extended attributes
// of `peaop2` when it is given. A directory whose attributes cannot all be
// written is removed again: the call either does all of it or nothing.
extern "C" APIRET DosCreateDir(PCSZ pszDirName, PEAOP2 peaop2) {
  if (auto code = ktx::TakeFault("DosCreateDir")) return *code;
  return ktx::Guarded([&]() -> APIRET {
    ktx::ResolvedName resolved;
    if (APIRET rc = ktx::ResolveName(pszDirName, &resolved)) return rc;
    if (resolved.exists || resolved.is_root) return ERROR_ACCESS_DENIED;
    if (mkdir(resolved.linux_path.c_str(), 0777) != 0) {
      int error = errno;
      if (error == ENOENT || error == ENOTDIR) return ERROR_PATH_NOT_FOUND;
      return ktx::HostCodeFromErrno(error);
    }
    if (peaop2 != nullptr) {
      resolved.exists = true;
      APIRET rc = ktx::WriteEaList(resolved, peaop2, sizeof(EAOP2));
      if (rc != NO_ERROR) {
        rmdir(resolved.linux_path.c_str());
        return rc;
      }
    }
    return NO_ERROR;
  });
}

// Removes an empty directory. The whole name is a directory path, so a
// missing one, or one that is no directory, is a path not found.
extern "C" APIRET DosDeleteDir(PCSZ pszDir) {
  if (auto code = ktx::TakeFault("DosDeleteDir")) return *code;
  return ktx::Guarded([&]() -> APIRET {
    ktx::ResolvedName resolved;
    if (APIRET rc = ktx::ResolveName(pszDir, &resolved)) return rc;
    if (!resolved.exists) return ERROR_PATH_NOT_FOUND;
    struct stat st;
    if (lstat(resolved.linux_path.c_str(), &st) != 0) {
      return ktx::HostCodeFromErrno(errno);
    }
    if (!S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    if (IsWorkingDirectory(resolved.linux_path)) return ERROR_CURRENT_DIRECTORY;
    if (resolved.is_root) return ERROR_ACCESS_DENIED;
    if (rmdir(resolved.linux_path.c_str()) != 0) {
      int error = errno;
      if (error == ENOTEMPTY || error == EEXIST) return ERROR_DIR_NOT_EMPTY;
      if (error == ENOENT) return ERROR_PATH_NOT_FOUND;
      return ktx::HostCodeFromErrno(error);
    }
    return NO_ERROR;
  });
}
