// Dates and times of files in the host's FDATE and FTIME bit fields, in
// local time. Times before 1980-01-01 read as 1980-01-01 00:00:00, after
// 2107 as 2107-12-31 23:59:58.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

#include "host/types.h"

namespace ktx {

void HostDateTimeOf(time_t t, FDATE* date, FTIME* time);

// The Linux time of a host date and time (local time).
time_t LinuxTimeOf(FDATE date, FTIME time);

// Fills a FILESTATUS3 from stat data and attribute bits: the three dates,
// the size and allocation (above 4294967295 as 4294967295).
void FillFileStatus(const struct stat& st, ULONG attributes, FILESTATUS3* status);

// The size and allocation of FillFileStatus in full, for the 64-bit
// record: 0 for a directory.
struct LargeSizes {
  uint64_t size = 0;
  uint64_t allocation = 0;
};
LargeSizes LargeSizesOf(const struct stat& st);

}  // namespace ktx
