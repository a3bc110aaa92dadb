// Drives and volumes: the drive map, allocation and volume information,
// and the attachment of a drive.
//
// A drive's directory on a network file system is only ever asked on a
// helper thread that the caller waits for a bounded time, so a server that
// is gone costs the caller a few seconds and ERROR_BAD_NET_NAME, never a
// hang.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <chrono>
#include <optional>
#include <string>

namespace ktx {

// How long a volume query waits for a network file system.
constexpr std::chrono::milliseconds kRemoteProbeLimit{3000};

// stat and statvfs of a drive's directory; `error` is the errno value of
// the first that failed, or 0.
struct VolumeProbe {
  int error = 0;
  struct stat st = {};
  struct statvfs fs = {};
};

using ProbeWork = void (*)(const std::string& directory, VolumeProbe* probe);

// Asks the directory at once.
void ProbeDirectory(const std::string& directory, VolumeProbe* probe);

// Runs `work` for the directory on a helper thread and waits for it until
// `limit` after that thread started; nothing when it has not answered by
// then. While one probe of a directory is under way, later callers wait
// for that one instead of starting another, so a dead server ties up one
// thread, not one per query, and once it has overrun its time they answer
// at once.
std::optional<VolumeProbe> ProbeWithin(const std::string& directory,
                                       std::chrono::milliseconds limit,
                                       ProbeWork work = ProbeDirectory);

}  // namespace ktx
