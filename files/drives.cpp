// SysDriveInfo and SysDriveMap: free and total space and the label of one
// drive, and the letters of the drives in use, free, local, remote or
// detached.
#include <cstring>

#include "frame/brackets.h"
#include "frame/call.h"
#include "frame/format.h"
#include "frame/functions.h"
#include "frame/text.h"
#include "host/dos.h"

namespace tavin {
namespace {

constexpr size_t kVolumeBuffer = 256;
constexpr ULONG kAllocationBuffer = 20;
constexpr ULONG kAttachBuffer = 12;
constexpr ULONG kDefaultStartDrive = 3;  // C:
constexpr size_t kMaxLabel = 11;

// A drive argument: a letter, alone or with a colon, in either case.
// Answers the drive number 1-26, or 0 for anything else.
ULONG DriveNumber(const Call& call, ULONG position) {
  const ULONG length = call.Length(position);
  const char* text = call.Text(position);
  if (length == 0 || length > 2) return 0;
  if (length == 2 && text[1] != ':') return 0;
  const unsigned char letter = kUppercaseTable[static_cast<unsigned char>(text[0])];
  if (letter < 'A' || letter > 'Z') return 0;
  return letter - 'A' + 1;
}

enum class MapOption { Free, Used, Detached, Remote, Local };

// The option keyword, tested in the order FREE, USED, DETACHED, REMOTE,
// LOCAL; false for any other text.
bool ParseMapOption(const char* text, MapOption* option) {
  static const struct {
    const char* keyword;
    MapOption option;
  } kOptions[] = {{"FREE", MapOption::Free},
                  {"USED", MapOption::Used},
                  {"DETACHED", MapOption::Detached},
                  {"REMOTE", MapOption::Remote},
                  {"LOCAL", MapOption::Local}};
  for (const auto& entry : kOptions) {
    if (CompareNoCase(text, entry.keyword) == 0) {
      *option = entry.option;
      return true;
    }
  }
  return false;
}

// The attachment type of a drive in use; 0 when the query left it unset,
// so such a drive counts as neither local nor remote.
USHORT AttachmentType(ULONG drive) {
  char device[3];
  FormatText(device, sizeof device, "%c:", {static_cast<char>('A' + drive - 1)});
  alignas(4) unsigned char buffer[kAttachBuffer] = {};
  ULONG length = kAttachBuffer;
  DosQueryFSAttach(device, 0, FSAIL_QUERYNAME, reinterpret_cast<PFSQBUFFER2>(buffer), &length);
  USHORT type;
  std::memcpy(&type, buffer, sizeof type);
  return type;
}

bool DriveListed(ULONG drive, bool in_use, MapOption option) {
  switch (option) {
    case MapOption::Free: return !in_use;
    case MapOption::Used: return in_use;
    case MapOption::Local: return in_use && AttachmentType(drive) == FSAT_LOCALDRV;
    case MapOption::Remote: return in_use && AttachmentType(drive) == FSAT_REMOTEDRV;
    case MapOption::Detached: {
      if (!in_use || AttachmentType(drive) != FSAT_REMOTEDRV) return false;
      unsigned char volume[kVolumeBuffer];
      return DosQueryFSInfo(drive, FSIL_VOLSER, volume, sizeof volume) == ERROR_BAD_NET_NAME;
    }
  }
  return false;
}

}  // namespace

ULONG SysDriveInfo(Call& call) {
  const ULONG drive = DriveNumber(call, 1);
  if (call.Count() != 1) return Incorrect("takes one argument, the drive");
  if (drive == 0) {
    return Incorrect("the drive '%.40s' is not a letter A-Z, alone or with a colon", call.Text(1));
  }

  HardErrorSuppression suppression;
  alignas(4) unsigned char volume[kVolumeBuffer] = {};
  const APIRET volume_rc = DosQueryFSInfo(drive, FSIL_VOLSER, volume, sizeof volume);
  alignas(4) unsigned char allocation[kAllocationBuffer] = {};
  const APIRET allocation_rc = DosQueryFSInfo(drive, FSIL_ALLOC, allocation, kAllocationBuffer);
  // A drive whose space cannot be read after all is treated like one that
  // cannot be queried: no line with made-up numbers.
  if ((volume_rc != NO_ERROR && volume_rc != ERROR_NO_VOLUME_LABEL) || allocation_rc != NO_ERROR) {
    call.ResultEmpty();
    return CALL_VALID;
  }

  // The label at offset 5, at most 11 characters; none after 125.
  char label[kMaxLabel + 1] = {};
  if (volume_rc == NO_ERROR) {
    for (size_t i = 0; i < kMaxLabel && volume[5 + i] != '\0'; ++i) {
      label[i] = static_cast<char>(volume[5 + i]);
    }
  }
  FSALLOCATE info;
  std::memcpy(&info, allocation, sizeof info);
  // This library's own rule: both counts are products in 64 bits, printed
  // in full. Products modulo 2^32 would misreport every disk over 4 GB, and
  // a script that checks for room before a copy would be misled. Below
  // 10^12 bytes a count fits its 12 columns and the line is 43 characters;
  // a larger one widens it.
  const unsigned long long free_bytes =
      static_cast<unsigned long long>(info.cSectorUnit) * info.cUnitAvail * info.cbSector;
  const unsigned long long total_bytes =
      static_cast<unsigned long long>(info.cSectorUnit) * info.cUnit * info.cbSector;
  const size_t length =
      FormatText(call.ResultBuffer(), call.ResultCapacity(), "%c:  %-12lu %-12lu %-13s",
                 {static_cast<char>('A' + drive - 1), free_bytes, total_bytes, label});
  call.SetResultLength(static_cast<ULONG>(length));
  return CALL_VALID;
}

ULONG SysDriveMap(Call& call) {
  if (call.Count() > 2) return Incorrect("takes at most two arguments, not %u", call.Count());
  ULONG start = kDefaultStartDrive;
  if (call.Given(1)) {
    start = DriveNumber(call, 1);
    if (start == 0) {
      return Incorrect("the first drive '%.40s' is not a letter A-Z, alone or with a colon",
                       call.Text(1));
    }
  }
  MapOption option = MapOption::Used;
  if (call.NonEmpty(2) && !ParseMapOption(call.Text(2), &option)) {
    return Incorrect("the option '%.40s' is not one of FREE, USED, DETACHED, REMOTE, LOCAL",
                     call.Text(2));
  }

  HardErrorSuppression suppression;
  ULONG current = 0;
  ULONG map = 0;
  // Without the map nothing is known of any drive: none is listed, rather
  // than every drive as free.
  if (DosQueryCurrentDisk(&current, &map) != NO_ERROR) {
    call.ResultEmpty();
    return CALL_VALID;
  }
  map >>= start - 1;

  char list[26 * 3 + 1];
  size_t length = 0;
  for (ULONG drive = start; drive <= 26; ++drive, map >>= 1) {
    if (DriveListed(drive, (map & 1) != 0, option)) {
      length += FormatText(list + length, sizeof list - length,
                           "%c: ", {static_cast<char>('A' + drive - 1)});
    }
  }
  // The blank after the last letter is not part of the result.
  call.ResultBytes(list, length == 0 ? 0 : static_cast<ULONG>(length - 1));
  return CALL_VALID;
}

}  // namespace tavin
