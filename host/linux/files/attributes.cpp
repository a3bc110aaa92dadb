// The host attributes of Linux files.
//
// user.ktx.attrib holds one byte with the A, H and S bits. When A is clear
// the byte is followed by the modification time at which it was cleared,
// 8 bytes of seconds and 4 of nanoseconds, little-endian: A reads as set
// again as soon as the file's modification time is another one, so backup
// scripts see every file changed since their last run.
#include "host/linux/files/attributes.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "host/dos.h"
#include "host/linux/core/errno_map.h"

namespace ktx {
namespace {

constexpr const char* kAttributeName = "user.ktx.attrib";
constexpr ULONG kStoredBits = FILE_ARCHIVED | FILE_HIDDEN | FILE_SYSTEM;
constexpr size_t kRecordWithTime = 1 + 8 + 4;

struct StoredAttributes {
  bool present = false;
  ULONG bits = 0;
  bool has_time = false;
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
};

// getxattrat, Linux 6.13 on: the record of an entry named relative to a
// directory descriptor, without walking its whole path again.
#if defined(__x86_64__) || defined(__aarch64__)
constexpr long kGetXattrAt = 464;
#else
constexpr long kGetXattrAt = -1;
#endif
struct XattrArgs {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};
std::atomic<bool> have_getxattrat{kGetXattrAt >= 0};

ssize_t ReadRecord(const EntryName& entry, unsigned char* record, size_t size) {
  if (entry.dir_fd >= 0 && have_getxattrat.load(std::memory_order_relaxed)) {
    XattrArgs args{reinterpret_cast<uint64_t>(record), static_cast<uint32_t>(size), 0};
    long length =
        syscall(kGetXattrAt, entry.dir_fd, entry.relative, 0, kAttributeName, &args, sizeof args);
    // A kernel without it, or a sandbox that refuses calls it does not
    // know: the path from now on.
    if (length >= 0 || (errno != ENOSYS && errno != EPERM)) return length;
    have_getxattrat.store(false, std::memory_order_relaxed);
  }
  std::string path(entry.prefix);
  path += entry.relative;
  return getxattr(path.c_str(), kAttributeName, record, size);
}

StoredAttributes ReadStored(const EntryName& entry) {
  unsigned char record[kRecordWithTime + 1] = {};
  ssize_t length = ReadRecord(entry, record, sizeof(record));
  StoredAttributes stored;
  // Absent, unreadable or of another length than ours (written by someone
  // else, or too long): read as absent, so the defaults apply.
  if (length != 1 && length != static_cast<ssize_t>(kRecordWithTime)) {
    return stored;
  }
  stored.present = true;
  stored.bits = record[0] & kStoredBits;
  if (length == static_cast<ssize_t>(kRecordWithTime)) {
    stored.has_time = true;
    uint64_t seconds = 0;
    for (int i = 7; i >= 0; --i) seconds = (seconds << 8) | record[1 + i];
    uint32_t nanoseconds = 0;
    for (int i = 3; i >= 0; --i) nanoseconds = (nanoseconds << 8) | record[9 + i];
    stored.seconds = static_cast<int64_t>(seconds);
    stored.nanoseconds = nanoseconds;
  }
  return stored;
}

bool IsHiddenName(std::string_view name) {
  return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

ULONG DefaultBits(const struct stat& st, std::string_view name) {
  ULONG bits = 0;
  if (!S_ISDIR(st.st_mode)) bits |= FILE_ARCHIVED;
  if (IsHiddenName(name)) bits |= FILE_HIDDEN;
  return bits;
}

bool SameModificationTime(const StoredAttributes& stored, const struct stat& st) {
  return stored.seconds == static_cast<int64_t>(st.st_mtim.tv_sec) &&
         stored.nanoseconds == static_cast<uint32_t>(st.st_mtim.tv_nsec);
}

// A, H and S as they read now.
ULONG CurrentStoredBits(const EntryName& entry, const struct stat& st, std::string_view name) {
  StoredAttributes stored = ReadStored(entry);
  if (!stored.present) return DefaultBits(st, name);
  ULONG bits = stored.bits;
  if (!(bits & FILE_ARCHIVED) && stored.has_time && !SameModificationTime(stored, st)) {
    bits |= FILE_ARCHIVED;
  }
  return bits;
}

// Writes the record for `bits`, or removes it when the bits are the
// defaults anyway, so files the host never marked carry nothing.
int WriteStored(const std::string& linux_path, const struct stat& st, std::string_view name,
                ULONG bits) {
  if (bits == DefaultBits(st, name) && (bits & FILE_ARCHIVED)) {
    if (removexattr(linux_path.c_str(), kAttributeName) == 0) return 0;
    return errno == ENODATA ? 0 : errno;
  }
  unsigned char record[kRecordWithTime] = {};
  record[0] = static_cast<unsigned char>(bits);
  size_t length = 1;
  if (!(bits & FILE_ARCHIVED)) {
    uint64_t seconds = static_cast<uint64_t>(st.st_mtim.tv_sec);
    for (int i = 0; i < 8; ++i) record[1 + i] = (seconds >> (8 * i)) & 0xFF;
    uint32_t nanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    for (int i = 0; i < 4; ++i) record[9 + i] = (nanoseconds >> (8 * i)) & 0xFF;
    length = kRecordWithTime;
  }
  if (setxattr(linux_path.c_str(), kAttributeName, record, length, 0) == 0) {
    return 0;
  }
  return errno;
}

}  // namespace

ULONG QueryAttributes(const std::string& linux_path, const struct stat& st, std::string_view name) {
  return QueryAttributesAt(EntryName{-1, "", linux_path}, st, name);
}

ULONG QueryAttributesAt(const EntryName& entry, const struct stat& st, std::string_view name) {
  ULONG attributes = CurrentStoredBits(entry, st, name);
  if (S_ISDIR(st.st_mode)) attributes |= FILE_DIRECTORY;
  if (!(st.st_mode & S_IWUSR)) attributes |= FILE_READONLY;
  return attributes;
}

APIRET SetAttributes(const std::string& linux_path, const struct stat& st, std::string_view name,
                     ULONG attributes) {
  const ULONG wanted_bits = attributes & kStoredBits;
  const bool bits_change =
      wanted_bits != CurrentStoredBits(EntryName{-1, "", linux_path}, st, name);
  const mode_t mode = st.st_mode & 07777;
  const bool read_only_now = !(mode & S_IWUSR);
  // Setting R takes every write permission away; clearing it gives the
  // owner's back and leaves the others as they are.
  mode_t final_mode = mode;
  if (attributes & FILE_READONLY) {
    final_mode = mode & ~static_cast<mode_t>(0222);
  } else if (read_only_now) {
    final_mode = mode | S_IWUSR;
  }

  if (bits_change) {
    // Linux lets only a writer change user attributes, so a read-only
    // entry is made writable for the owner while its record is written.
    if (read_only_now && chmod(linux_path.c_str(), mode | S_IWUSR) != 0) {
      return HostCodeFromErrno(errno);
    }
    int error = WriteStored(linux_path, st, name, wanted_bits);
    if (error != 0) {
      if (read_only_now) chmod(linux_path.c_str(), mode);
      // No attributes on this file system: A, H and S cannot be kept, and
      // nothing is changed, R included.
      if (error == ENOTSUP || error == EOPNOTSUPP) return ERROR_ACCESS_DENIED;
      return HostCodeFromErrno(error);
    }
    if (read_only_now) {
      if (chmod(linux_path.c_str(), final_mode) != 0) {
        return HostCodeFromErrno(errno);
      }
      return NO_ERROR;
    }
  }
  if (final_mode != mode && chmod(linux_path.c_str(), final_mode) != 0) {
    return HostCodeFromErrno(errno);
  }
  return NO_ERROR;
}

}  // namespace ktx
