// The clock ticks of file times, and the file systems whose times come late.
#include "host/linux/core/settled_times.h"

#include <sys/statfs.h>

#include <cstdint>

namespace ktx {
namespace {

constexpr int64_t kFineTickNanoseconds = 20'000'000;
constexpr int64_t kWholeSecondsTickNanoseconds = 2'000'000'000;

int64_t Nanoseconds(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool IsRemote(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return true;
  switch (static_cast<uint32_t>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE (sshfs and others)
    case 0x00C36400:  // Ceph
    case 0x01021997:  // 9P
    case 0x5346414F:  // AFS
    case 0x47504653:  // GPFS
    case 0x0BD00BD0:  // Lustre
      return true;
    default: return false;
  }
}

}  // namespace

bool TimesSettled(int fd, const timespec& stamped, const timespec& looked, bool known_local) {
  int64_t tick = stamped.tv_nsec == 0 ? kWholeSecondsTickNanoseconds : kFineTickNanoseconds;
  return Nanoseconds(stamped) + tick < Nanoseconds(looked) && (known_local || !IsRemote(fd));
}

}  // namespace ktx
