// DosQueryCurrentDisk, DosQueryFSInfo and DosQueryFSAttach on the drive
// table of KTX_DRIVES and the Linux mount table.
#include "host/linux/core/ascii.h"
#include "host/linux/drives/drives.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <map>
#include <string>
#include <thread>

#include "host/dos.h"
#include "host/linux/core/errno_map.h"
#include "host/linux/core/fault.h"
#include "host/linux/core/injected_values.h"
#include "host/linux/drives/mounts.h"
#include "host/linux/files/names.h"

namespace ktx {

void ProbeDirectory(const std::string& directory, VolumeProbe* probe) {
  if (stat(directory.c_str(), &probe->st) != 0) {
    probe->error = errno;
  } else if (!S_ISDIR(probe->st.st_mode)) {
    probe->error = ENOTDIR;
  } else if (statvfs(directory.c_str(), &probe->fs) != 0) {
    probe->error = errno;
  }
}

namespace {

// One probe under way, shared by its helper thread and every caller that
// waits for it.
struct PendingProbe {
  std::chrono::steady_clock::time_point started;
  std::condition_variable finished;
  bool done = false;
  VolumeProbe result;
};

// Guards the table and every PendingProbe's `done` and `result`.
std::mutex pending_mutex;
std::map<std::string, std::shared_ptr<PendingProbe>>& PendingProbes() {
  static auto* pending = new std::map<std::string, std::shared_ptr<PendingProbe>>;
  return *pending;
}

}  // namespace

std::optional<VolumeProbe> ProbeWithin(const std::string& directory,
                                       std::chrono::milliseconds limit, ProbeWork work) {
  std::unique_lock<std::mutex> lock(pending_mutex);
  std::shared_ptr<PendingProbe>& slot = PendingProbes()[directory];
  std::shared_ptr<PendingProbe> pending = slot;
  if (!pending) {
    pending = std::make_shared<PendingProbe>();
    pending->started = std::chrono::steady_clock::now();
    try {
      std::thread([pending, directory, work] {
        VolumeProbe result;
        work(directory, &result);
        std::lock_guard<std::mutex> done_lock(pending_mutex);
        pending->result = result;
        pending->done = true;
        auto& table = PendingProbes();
        auto it = table.find(directory);
        if (it != table.end() && it->second == pending) table.erase(it);
        pending->finished.notify_all();
      }).detach();
    } catch (...) {
      PendingProbes().erase(directory);
      return std::nullopt;  // no thread to be had: the server is not asked
    }
    PendingProbes()[directory] = pending;
  }
  if (!pending->finished.wait_until(lock, pending->started + limit,
                                    [&] { return pending->done; })) {
    return std::nullopt;
  }
  return pending->result;
}

namespace {

constexpr USHORT kSectorSize = 512;
constexpr size_t kMaxLabel = 11;

ULONG Clamp32(unsigned long long value) {
  return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<ULONG>(value);
}

// What the drive services know of one mapped drive.
struct DriveContext {
  std::string directory;
  std::vector<MountEntry> mounts;
  const MountEntry* mount = nullptr;
  bool remote = false;
};

// The drive for a drive number (0: the current drive), or its code.
APIRET LookUpDrive(ULONG disknum, DriveContext* context) {
  const auto drives = CurrentDriveTable();
  const DriveTable& table = *drives;
  int drive = disknum == 0 ? CurrentDrive() : static_cast<int>(std::min<ULONG>(disknum, 27));
  if (!table.Mapped(drive)) return ERROR_INVALID_DRIVE;
  context->directory = table.directory[drive];
  context->mounts = ReadMountTable();
  context->mount = MountOfDirectory(context->mounts, context->directory);
  context->remote = context->mount != nullptr && IsRemoteType(context->mount->type);
  return NO_ERROR;
}

// stat and statvfs of the drive's directory, bounded for network drives.
APIRET ProbeDrive(const DriveContext& context, VolumeProbe* probe) {
  if (context.remote) {
    std::optional<VolumeProbe> answer = ProbeWithin(context.directory, kRemoteProbeLimit);
    if (!answer) return ERROR_BAD_NET_NAME;
    *probe = *answer;
  } else {
    ProbeDirectory(context.directory, probe);
  }
  switch (probe->error) {
    case 0: return NO_ERROR;
    case ENOENT:
    case ENOTDIR: return ERROR_NOT_READY;  // the drive's directory is missing
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    default:
      // Any other failure of a network file system is its server's.
      return context.remote ? ERROR_BAD_NET_NAME : HostCodeFromErrno(probe->error);
  }
}

ULONG DeviceSerial(dev_t device) {
  return (static_cast<ULONG>(major(device) & 0xFFFF) << 16) |
         static_cast<ULONG>(minor(device) & 0xFFFF);
}

// The first eight hex digits of a UUID ("1234-ABCD" from a FAT volume is
// its serial as it stands).
std::optional<ULONG> SerialOfUuid(const std::string& uuid) {
  ULONG serial = 0;
  int digits = 0;
  for (char c : uuid) {
    if (c == '-') continue;
    const int value = HexDigitValue(c);
    if (value < 0) return std::nullopt;
    serial = serial << 4 | static_cast<ULONG>(value);
    if (++digits == 8) return serial;
  }
  return std::nullopt;
}

// The devices that may stand for the drive's volume: the one stat names,
// the one of the mount, and the block device the mount was made from
// (btrfs and others give their mounts anonymous device numbers).
std::vector<std::pair<unsigned, unsigned>> VolumeDevices(const DriveContext& context,
                                                         const VolumeProbe& probe) {
  std::vector<std::pair<unsigned, unsigned>> devices;
  devices.emplace_back(major(probe.st.st_dev), minor(probe.st.st_dev));
  if (context.mount != nullptr) {
    devices.emplace_back(context.mount->major, context.mount->minor);
    struct stat source;
    if (!context.mount->source.empty() && context.mount->source[0] == '/' &&
        stat(context.mount->source.c_str(), &source) == 0 && S_ISBLK(source.st_mode)) {
      devices.emplace_back(major(source.st_rdev), minor(source.st_rdev));
    }
  }
  return devices;
}

// Allocation figures a test injected under "DosQueryFSInfo": sectors per
// unit, total units, available units and bytes per sector, in that order,
// reported for every mapped drive instead of what statvfs says.
bool InjectedAllocation(FSALLOCATE* info) {
  std::optional<std::vector<uint64_t>> values = InjectedValues("DosQueryFSInfo");
  if (!values || values->size() != 4) return false;
  *info = {};
  info->cSectorUnit = Clamp32((*values)[0]);
  info->cUnit = Clamp32((*values)[1]);
  info->cUnitAvail = Clamp32((*values)[2]);
  info->cbSector = static_cast<USHORT>(std::min<uint64_t>((*values)[3], 0xFFFF));
  return true;
}

APIRET QueryAllocation(const DriveContext& context, PVOID buffer, ULONG size) {
  if (size < sizeof(FSALLOCATE)) return ERROR_BUFFER_OVERFLOW;
  FSALLOCATE injected;
  if (InjectedAllocation(&injected)) {
    std::memcpy(buffer, &injected, sizeof injected);
    return NO_ERROR;
  }
  VolumeProbe probe;
  if (APIRET rc = ProbeDrive(context, &probe)) return rc;
  const unsigned long long fragment = probe.fs.f_frsize != 0 ? probe.fs.f_frsize : probe.fs.f_bsize;
  FSALLOCATE info = {};
  info.idFileSystem = static_cast<ULONG>(probe.fs.f_fsid);
  info.cbSector = kSectorSize;
  if (fragment >= kSectorSize) {
    info.cSectorUnit = Clamp32(fragment / kSectorSize);
    info.cUnit = Clamp32(probe.fs.f_blocks);
    info.cUnitAvail = Clamp32(probe.fs.f_bavail);
  } else {
    // Fragments smaller than a sector: count in sectors instead.
    info.cSectorUnit = 1;
    info.cUnit = Clamp32(probe.fs.f_blocks * fragment / kSectorSize);
    info.cUnitAvail = Clamp32(probe.fs.f_bavail * fragment / kSectorSize);
  }
  std::memcpy(buffer, &info, sizeof info);
  return NO_ERROR;
}

APIRET QueryVolume(const DriveContext& context, PVOID buffer, ULONG size) {
  if (size < sizeof(FSINFO)) return ERROR_BUFFER_OVERFLOW;
  VolumeProbe probe;
  if (APIRET rc = ProbeDrive(context, &probe)) return rc;
  std::optional<std::string> label;
  std::optional<ULONG> serial;
  for (auto [major_number, minor_number] : VolumeDevices(context, probe)) {
    if (!label) label = LabelOfDevice(major_number, minor_number);
    if (!serial) {
      if (std::optional<std::string> uuid = UuidOfDevice(major_number, minor_number)) {
        serial = SerialOfUuid(*uuid);
      }
    }
  }
  FSINFO info = {};
  const ULONG volume_serial = serial ? *serial : DeviceSerial(probe.st.st_dev);
  // The first four bytes hold the volume serial, as on the original host.
  std::memcpy(&info, &volume_serial, sizeof volume_serial);
  if (label) {
    size_t length = std::min(label->size(), kMaxLabel);
    length = std::min(length, std::strlen(label->c_str()));
    info.vol.cch = static_cast<BYTE>(length);
    std::memcpy(info.vol.szVolLabel, label->data(), length);
  }
  std::memcpy(buffer, &info, sizeof info);
  return info.vol.cch != 0 ? NO_ERROR : ERROR_NO_VOLUME_LABEL;
}

}  // namespace
}  // namespace ktx

extern "C" APIRET DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical) {
  if (auto code = ktx::TakeFault("DosQueryCurrentDisk")) return *code;
  if (pdisknum == nullptr || plogical == nullptr) return ERROR_INVALID_PARAMETER;
  return ktx::Guarded([&]() -> APIRET {
    const auto drives = ktx::CurrentDriveTable();
    const ktx::DriveTable& table = *drives;
    std::vector<ktx::MountEntry> mounts = ktx::ReadMountTable();
    ULONG map = 0;
    for (int drive = 1; drive <= 26; ++drive) {
      if (!table.Mapped(drive)) continue;
      const std::string& directory = table.directory[drive];
      const ktx::MountEntry* mount = ktx::MountOfDirectory(mounts, directory);
      // A network drive counts as in use without asking its server, which
      // may be gone; the volume query tells whether it answers.
      struct stat st;
      if ((mount != nullptr && ktx::IsRemoteType(mount->type)) ||
          (stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        map |= 1u << (drive - 1);
      }
    }
    *pdisknum = static_cast<ULONG>(ktx::CurrentDrive());
    *plogical = map;
    return NO_ERROR;
  });
}

extern "C" APIRET DosQueryFSInfo(ULONG disknum, ULONG infolevel, PVOID pBuf, ULONG cbBuf) {
  if (auto code = ktx::TakeFault("DosQueryFSInfo")) return *code;
  if (pBuf == nullptr) return ERROR_INVALID_PARAMETER;
  if (infolevel != FSIL_ALLOC && infolevel != FSIL_VOLSER) return ERROR_INVALID_PARAMETER;
  return ktx::Guarded([&]() -> APIRET {
    ktx::DriveContext context;
    if (APIRET rc = ktx::LookUpDrive(disknum, &context)) return rc;
    return infolevel == FSIL_ALLOC ? ktx::QueryAllocation(context, pBuf, cbBuf)
                                   : ktx::QueryVolume(context, pBuf, cbBuf);
  });
}

extern "C" APIRET DosQueryFSAttach(PCSZ pszDeviceName, ULONG ulOrdinal, ULONG ulFSAInfoLevel,
                                   PFSQBUFFER2 pfsqb, PULONG pcbBuffLength) {
  (void)ulOrdinal;  // a query by name does not use it
  if (auto code = ktx::TakeFault("DosQueryFSAttach")) return *code;
  if (pszDeviceName == nullptr || pfsqb == nullptr || pcbBuffLength == nullptr ||
      ulFSAInfoLevel != FSAIL_QUERYNAME) {
    return ERROR_INVALID_PARAMETER;
  }
  return ktx::Guarded([&]() -> APIRET {
    // "X:", the letter in either case.
    const char letter = ktx::UpperAscii(pszDeviceName[0]);
    if (letter < 'A' || letter > 'Z' || pszDeviceName[1] != ':' || pszDeviceName[2] != '\0') {
      return ERROR_INVALID_DRIVE;
    }
    ktx::DriveContext context;
    if (APIRET rc = ktx::LookUpDrive(static_cast<ULONG>(letter - 'A' + 1), &context)) {
      return rc;
    }
    const std::string type = context.mount != nullptr ? context.mount->type : "";
    const char name[3] = {letter, ':', '\0'};
    // iType, cbName, cbFSDName, cbFSAData, then the two names with their
    // zero bytes; no attach data.
    constexpr ULONG kHeader = 4 * sizeof(USHORT);
    const ULONG needed = kHeader + 3 + static_cast<ULONG>(type.size()) + 1;
    if (*pcbBuffLength < kHeader) return ERROR_BUFFER_OVERFLOW;
    const USHORT header[4] = {static_cast<USHORT>(context.remote ? FSAT_REMOTEDRV : FSAT_LOCALDRV),
                              2, static_cast<USHORT>(type.size()), 0};
    auto* out = reinterpret_cast<unsigned char*>(pfsqb);
    std::memcpy(out, header, kHeader);
    // The header is there even when the names do not fit: callers read
    // iType from a buffer that only holds it.
    if (*pcbBuffLength < needed) return ERROR_BUFFER_OVERFLOW;
    std::memcpy(out + kHeader, name, 3);
    std::memcpy(out + kHeader + 3, type.c_str(), type.size() + 1);
    *pcbBuffLength = needed;
    return NO_ERROR;
  });
}
