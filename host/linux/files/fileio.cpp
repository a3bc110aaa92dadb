// File handles of the Linux host: DosOpen, DosRead, DosReadAt,
// DosQueryFileInfo and DosClose over a per-process table of open files.
//
// A host file handle is a slot number in the table, never a Linux file
// descriptor, so a handle the host never gave out (or has closed) answers
// ERROR_INVALID_HANDLE instead of reaching some other descriptor of the
// process. Slots are reused after close, lowest first, as the original host
// reuses its handles.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/dos.h"
#include "host/linux/files/listing.h"
#include "host/linux/files/attributes.h"
#include "host/linux/core/descriptor.h"
#include "host/linux/core/errno_map.h"
#include "host/linux/core/fault.h"
#include "host/linux/files/filetime.h"
#include "host/linux/files/names.h"

namespace ktx {
namespace {

constexpr ULONG kAccessMask = 0x0007;
constexpr ULONG kShareMask = 0x0070;
constexpr ULONG kIfExistsMask = 0x000F;
constexpr ULONG kIfNewMask = 0x00F0;

// One open file. The descriptor is closed when the last user lets go of it,
// so a DosRead running on one thread while another closes the handle reads
// from the file it asked for, never from a descriptor reused meanwhile.
class OpenFile {
 public:
  OpenFile(int fd, ULONG access, bool regular, std::string linux_path, std::string name)
      : fd_(fd), access_(access), regular_(regular), linux_path_(std::move(linux_path)),
        name_(std::move(name)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int fd() const { return fd_; }
  ULONG access() const { return access_; }
  bool regular() const { return regular_; }
  const std::string& linux_path() const { return linux_path_; }
  const std::string& name() const { return name_; }

  // Closes the descriptor now and answers close's errno (0 on success).
  int CloseNow() {
    int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
  ULONG access_;
  bool regular_;
  std::string linux_path_;  // for the attributes kept beside the file
  std::string name_;        // its last component, for the hidden bit
};

class HandleTable {
 public:
  // Answers the new handle: the lowest free slot, counted from 1.
  HFILE Add(std::shared_ptr<OpenFile> file) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (!slots_[i]) {
        slots_[i] = std::move(file);
        return static_cast<HFILE>(i + 1);
      }
    }
    slots_.push_back(std::move(file));
    return static_cast<HFILE>(slots_.size());
  }

  std::shared_ptr<OpenFile> Find(HFILE handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle == 0 || handle > slots_.size()) return nullptr;
    return slots_[handle - 1];
  }

  std::shared_ptr<OpenFile> Remove(HFILE handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle == 0 || handle > slots_.size()) return nullptr;
    return std::exchange(slots_[handle - 1], nullptr);
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<OpenFile>> slots_;
};

HandleTable& Handles() {
  static HandleTable* table = new HandleTable;  // lives until exit, on purpose
  return *table;
}

// The last component of a Linux path.
std::string LastComponent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

APIRET OpenFileNamed(PCSZ file_name, PHFILE handle, PULONG action, ULONG initial_size,
                     ULONG attribute, ULONG open_flags, ULONG open_mode) {
  ULONG if_exists = open_flags & kIfExistsMask;
  ULONG if_new = open_flags & kIfNewMask;
  ULONG access = open_mode & kAccessMask;
  ULONG share = open_mode & kShareMask;
  if (if_exists > OPEN_ACTION_REPLACE_IF_EXISTS ||
      (if_new != OPEN_ACTION_FAIL_IF_NEW && if_new != OPEN_ACTION_CREATE_IF_NEW) ||
      (if_exists == OPEN_ACTION_FAIL_IF_EXISTS && if_new == OPEN_ACTION_FAIL_IF_NEW) ||
      access > OPEN_ACCESS_READWRITE || share < OPEN_SHARE_DENYREADWRITE ||
      share > OPEN_SHARE_DENYNONE) {
    return ERROR_INVALID_PARAMETER;
  }
  // Replacing a file empties it, which a read-only handle may not do.
  bool writes = access != OPEN_ACCESS_READONLY;
  if (if_exists == OPEN_ACTION_REPLACE_IF_EXISTS && !writes) {
    return ERROR_INVALID_PARAMETER;
  }

  ResolvedName resolved;
  if (APIRET rc = ResolveName(file_name, &resolved)) return rc;
  if (resolved.is_root) return ERROR_ACCESS_DENIED;

  // The share mode is advisory only: Linux has no mandatory sharing, so a
  // file opened here with OPEN_SHARE_DENYWRITE can still be written by any
  // other process. The host does not pretend otherwise. Hard errors never
  // prompt on Linux, so OPEN_FLAGS_FAIL_ON_ERROR needs nothing; write
  // through becomes synchronised data writes.
  int flags = O_CLOEXEC | O_NOCTTY;
  flags |= access == OPEN_ACCESS_READONLY    ? O_RDONLY
           : access == OPEN_ACCESS_WRITEONLY ? O_WRONLY
                                             : O_RDWR;
  if (writes && (open_mode & OPEN_FLAGS_WRITE_THROUGH)) flags |= O_DSYNC;

  ULONG taken = 0;
  if (resolved.exists) {
    if (if_exists == OPEN_ACTION_FAIL_IF_EXISTS) {
      return HostCodeFromErrno(EEXIST);
    }
    if (if_exists == OPEN_ACTION_REPLACE_IF_EXISTS) {
      flags |= O_TRUNC;
      taken = FILE_TRUNCATED;
    } else {
      taken = FILE_EXISTED;
    }
  } else {
    if (if_new == OPEN_ACTION_FAIL_IF_NEW) return ERROR_FILE_NOT_FOUND;
    flags |= O_CREAT | O_EXCL;
    taken = FILE_CREATED;
  }

  // A directory is refused before anything is opened or emptied.
  struct stat st;
  if (resolved.exists && ::stat(resolved.linux_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return ERROR_ACCESS_DENIED;
  }

  // Opened without waiting, so that a named pipe with no program at its
  // other end answers at once instead of blocking the caller for good;
  // reads wait as usual once it is open.
  int fd;
  do {
    fd = ::open(resolved.linux_path.c_str(), flags | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return HostCodeFromErrno(errno);
  Descriptor guard(fd);
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    return HostCodeFromErrno(errno);
  }

  if (::fstat(fd, &st) != 0) return HostCodeFromErrno(errno);
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;

  std::string name = LastComponent(resolved.linux_path);
  if (taken != FILE_EXISTED) {
    // A new or replaced file takes the size and attributes asked for.
    if (initial_size != 0 && ::ftruncate(fd, initial_size) != 0) {
      APIRET rc = HostCodeFromErrno(errno);
      if (taken == FILE_CREATED) ::unlink(resolved.linux_path.c_str());
      return rc;
    }
    ULONG wanted = attribute & (FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED);
    if ((wanted & (FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM)) != 0) {
      if (APIRET rc = SetAttributes(resolved.linux_path, st, name, wanted | FILE_ARCHIVED)) {
        if (taken == FILE_CREATED) ::unlink(resolved.linux_path.c_str());
        return rc;
      }
    }
  }

  auto file =
      std::make_shared<OpenFile>(fd, access, S_ISREG(st.st_mode), resolved.linux_path, name);
  guard.Release();
  HFILE new_handle = Handles().Add(std::move(file));
  *handle = new_handle;
  *action = taken;
  return NO_ERROR;
}

// Reads up to `count` bytes. A regular file is read until the count is
// reached or the file ends, so a short count always means the end of the
// file; a pipe or device delivers what one read brings. Interrupted reads
// are repeated. Bytes read before a failure are delivered, and the failure
// is left for the next call to find.
APIRET ReadInto(int fd, bool regular, char* buffer, ULONG count, ULONG* delivered) {
  ULONG total = 0;
  while (total < count) {
    ssize_t n = ::read(fd, buffer + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (total > 0) break;
      return HostCodeFromErrno(errno);
    }
    if (n == 0) break;
    total += static_cast<ULONG>(n);
    if (!regular) break;
  }
  *delivered = total;
  return NO_ERROR;
}

}  // namespace
}  // namespace ktx

extern "C" APIRET DosOpen(PCSZ pszFileName, PHFILE pHf, PULONG pulAction, ULONG cbFile,
                          ULONG ulAttribute, ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2 peaop2) {
  if (auto code = ktx::TakeFault("DosOpen")) return *code;
  if (pszFileName == nullptr || pHf == nullptr || pulAction == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  // No Part creates a file with extended attributes through DosOpen; the
  // host refuses such a request rather than drop the attributes unseen.
  if (peaop2 != nullptr) return ERROR_INVALID_PARAMETER;
  APIRET rc = ktx::Guarded([&] {
    return ktx::OpenFileNamed(pszFileName, pHf, pulAction, cbFile, ulAttribute, fsOpenFlags,
                              fsOpenMode);
  });
  // A file opened to be written or replaced changes without its directory
  // showing it: searches started from now on read their directory again.
  if ((fsOpenMode & 0x0003) != OPEN_ACCESS_READONLY ||
      (fsOpenFlags & 0x000F) == OPEN_ACTION_REPLACE_IF_EXISTS) {
    ktx::NoteEntriesChanged();
  }
  return rc;
}

extern "C" APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual) {
  if (auto code = ktx::TakeFault("DosRead")) return *code;
  return ktx::Guarded([&]() -> APIRET {
    auto file = ktx::Handles().Find(hFile);
    if (!file) return ERROR_INVALID_HANDLE;
    if (pcbActual == nullptr || (pBuffer == nullptr && cbRead != 0)) {
      return ERROR_INVALID_PARAMETER;
    }
    if (file->access() == OPEN_ACCESS_WRITEONLY) return ERROR_ACCESS_DENIED;
    *pcbActual = 0;
    if (cbRead == 0) return NO_ERROR;
    return ktx::ReadInto(file->fd(), file->regular(), static_cast<char*>(pBuffer), cbRead,
                         pcbActual);
  });
}

extern "C" APIRET DosReadAt(HFILE hFile, ULONGLONG offset, PVOID pBuffer, ULONG cbRead,
                            PULONG pcbActual) {
  if (auto code = ktx::TakeFault("DosReadAt")) return *code;
  return ktx::Guarded([&]() -> APIRET {
    auto file = ktx::Handles().Find(hFile);
    if (!file) return ERROR_INVALID_HANDLE;
    if (pcbActual == nullptr || (pBuffer == nullptr && cbRead != 0) || !file->regular() ||
        offset > static_cast<ULONGLONG>(INT64_MAX)) {
      return ERROR_INVALID_PARAMETER;
    }
    if (file->access() == OPEN_ACCESS_WRITEONLY) return ERROR_ACCESS_DENIED;
    *pcbActual = 0;
    char* buffer = static_cast<char*>(pBuffer);
    ULONG total = 0;
    while (total < cbRead) {
      ssize_t n = ::pread(file->fd(), buffer + total, cbRead - total,
                          static_cast<off_t>(offset + total));
      if (n < 0) {
        if (errno == EINTR) continue;
        if (total > 0) break;
        return ktx::HostCodeFromErrno(errno);
      }
      if (n == 0) break;
      total += static_cast<ULONG>(n);
    }
    *pcbActual = total;
    return NO_ERROR;
  });
}

extern "C" APIRET DosQueryFileInfo(HFILE hf, ULONG ulInfoLevel, PVOID pInfo, ULONG cbInfoBuf) {
  if (auto code = ktx::TakeFault("DosQueryFileInfo")) return *code;
  return ktx::Guarded([&]() -> APIRET {
    auto file = ktx::Handles().Find(hf);
    if (!file) return ERROR_INVALID_HANDLE;
    if (ulInfoLevel != FIL_STANDARD || pInfo == nullptr) {
      return ERROR_INVALID_PARAMETER;
    }
    if (cbInfoBuf < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
    struct stat st;
    if (::fstat(file->fd(), &st) != 0) return ktx::HostCodeFromErrno(errno);
    ULONG attributes = ktx::QueryAttributes(file->linux_path(), st, file->name());
    FILESTATUS3 status{};
    ktx::FillFileStatus(st, attributes, &status);
    *static_cast<FILESTATUS3*>(pInfo) = status;
    return NO_ERROR;
  });
}

extern "C" APIRET DosClose(HFILE hFile) {
  if (auto code = ktx::TakeFault("DosClose")) return *code;
  return ktx::Guarded([&]() -> APIRET {
    auto file = ktx::Handles().Remove(hFile);
    if (!file) return ERROR_INVALID_HANDLE;
    // When a read on another thread still holds the file, the descriptor
    // closes as that read lets go of it.
    if (file.use_count() > 1) return NO_ERROR;
    int error = file->CloseNow();
    return error == 0 || error == EINTR ? NO_ERROR : ktx::HostCodeFromErrno(error);
  });
}
