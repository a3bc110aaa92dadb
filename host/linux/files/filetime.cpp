#include "host/linux/files/filetime.h"

#include <cstdint>

namespace ktx {
namespace {

// The host's bit fields cover 1980-01-01 to 2107-12-31; times outside read
// as the nearest end, so a file dated 1970 or 2200 still gets a valid date.
constexpr USHORT kFirstDate = (0 << 9) | (1 << 5) | 1;
constexpr USHORT kFirstTime = 0;
constexpr USHORT kLastDate = (127 << 9) | (12 << 5) | 31;
constexpr USHORT kLastTime = (23 << 11) | (59 << 5) | 29;

ULONG ClampToULong(uint64_t value) {
  return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<ULONG>(value);
}

}  // namespace

void HostDateTimeOf(time_t t, FDATE* date, FTIME* time) {
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) {
    // Only a time far outside every calendar fails to convert.
    date->value = t < 0 ? kFirstDate : kLastDate;
    time->value = t < 0 ? kFirstTime : kLastTime;
    return;
  }
  int year = local.tm_year + 1900;
  if (year < 1980) {
    date->value = kFirstDate;
    time->value = kFirstTime;
    return;
  }
  if (year > 2107) {
    date->value = kLastDate;
    time->value = kLastTime;
    return;
  }
  date->value =
      static_cast<USHORT>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  time->value =
      static_cast<USHORT>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

time_t LinuxTimeOf(FDATE date, FTIME time) {
  struct tm local {};
  local.tm_year = 80 + (date.value >> 9);
  local.tm_mon = ((date.value >> 5) & 0x0F) - 1;
  local.tm_mday = date.value & 0x1F;
  local.tm_hour = time.value >> 11;
  local.tm_min = (time.value >> 5) & 0x3F;
  local.tm_sec = (time.value & 0x1F) * 2;
  local.tm_isdst = -1;  // let the zone rules decide, as for any local time
  return mktime(&local);
}

void FillFileStatus(const struct stat& st, ULONG attributes, FILESTATUS3* status) {
  // Linux keeps no creation time in stat data; the earlier of the last
  // change and the last write is the best stand-in (a file cannot have been
  // created after either).
  time_t created = st.st_ctime < st.st_mtime ? st.st_ctime : st.st_mtime;
  // Each time is converted once: the three are often the same second, and
  // every conversion takes the C library's zone lock, for which the
  // threads of a large search would otherwise queue.
  HostDateTimeOf(st.st_mtime, &status->fdateLastWrite, &status->ftimeLastWrite);
  if (created == st.st_mtime) {
    status->fdateCreation = status->fdateLastWrite;
    status->ftimeCreation = status->ftimeLastWrite;
  } else {
    HostDateTimeOf(created, &status->fdateCreation, &status->ftimeCreation);
  }
  if (st.st_atime == st.st_mtime) {
    status->fdateLastAccess = status->fdateLastWrite;
    status->ftimeLastAccess = status->ftimeLastWrite;
  } else if (st.st_atime == created) {
    status->fdateLastAccess = status->fdateCreation;
    status->ftimeLastAccess = status->ftimeCreation;
  } else {
    HostDateTimeOf(st.st_atime, &status->fdateLastAccess, &status->ftimeLastAccess);
  }
  // Directories have no size of their own on the host, as scripts that add
  // up sizes expect.
  LargeSizes sizes = LargeSizesOf(st);
  status->cbFile = ClampToULong(sizes.size);
  status->cbFileAlloc = ClampToULong(sizes.allocation);
  status->attrFile = attributes;
}

LargeSizes LargeSizesOf(const struct stat& st) {
  LargeSizes sizes;
  if (S_ISDIR(st.st_mode)) return sizes;
  if (st.st_size > 0) sizes.size = static_cast<uint64_t>(st.st_size);
  if (st.st_blocks > 0) sizes.allocation = static_cast<uint64_t>(st.st_blocks) * 512;
  return sizes;
}

}  // namespace ktx
