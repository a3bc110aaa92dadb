// DosQueryPathInfo and DosSetPathInfo: the status record of a named entry
// (dates, sizes, attributes), its full name, and changes to its attributes
// and times.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "host/dos.h"
#include "host/linux/files/attributes.h"
#include "host/linux/files/ea.h"
#include "host/linux/core/descriptor.h"
#include "host/linux/core/errno_map.h"
#include "host/linux/core/fault.h"
#include "host/linux/files/filetime.h"
#include "host/linux/files/listing.h"
#include "host/linux/files/name_forms.h"
#include "host/linux/files/names.h"

namespace {

// The entry's own name as the host shows it: the last component of its full
// name (in either form), "" for a root.
std::string_view OwnName(const ktx::ResolvedName& resolved) {
  if (resolved.is_root) return {};
  std::string_view full(resolved.full_name);
  return full.substr(full.find_last_of("\\/") + 1);
}

// Stat data of an existing entry, links followed; a dangling link is a file
// of size 0 with the link's own dates, as the directory search shows it.
APIRET StatEntry(const ktx::ResolvedName& resolved, struct stat* st) {
  if (stat(resolved.linux_path.c_str(), st) == 0) return NO_ERROR;
  int error = errno;
  if (error == ENOENT && lstat(resolved.linux_path.c_str(), st) == 0) {
    st->st_mode = S_IFREG | (st->st_mode & 07777);
    st->st_size = 0;
    st->st_blocks = 0;
    return NO_ERROR;
  }
  return ktx::HostCodeFromErrno(error);
}

APIRET QueryStandard(PCSZ name, PVOID buffer, ULONG size) {
  if (size < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
  ktx::ResolvedName resolved;
  if (APIRET rc = ktx::ResolveName(name, &resolved)) return rc;
  if (!resolved.exists) return ERROR_FILE_NOT_FOUND;
  struct stat st;
  if (APIRET rc = StatEntry(resolved, &st)) return rc;
  FILESTATUS3 status{};
  ktx::FillFileStatus(st, ktx::QueryAttributes(resolved.linux_path, st, OwnName(resolved)),
                      &status);
  std::memcpy(buffer, &status, sizeof status);
  return NO_ERROR;
}

// The full name need not exist in its last component; nothing is written
// unless the whole name and its zero byte fit.
APIRET QueryFullName(PCSZ name, PVOID buffer, ULONG size) {
  ktx::ResolvedName resolved;
  if (APIRET rc = ktx::ResolveName(name, &resolved)) return rc;
  if (resolved.full_name.size() > ktx::kMaxFullName) {
    return ERROR_FILENAME_EXCED_RANGE;
  }
  if (resolved.full_name.size() + 1 > size) return ERROR_BUFFER_OVERFLOW;
  std::memcpy(buffer, resolved.full_name.c_str(), resolved.full_name.size() + 1);
  return NO_ERROR;
}

bool IsGiven(FDATE date, FTIME time) { return date.value != 0 || time.value != 0; }

// A date and time that name a real moment: month 1-12, day 1-31, at most
// 23:59:58. Anything else would be carried into a neighbouring day.
bool IsValid(FDATE date, FTIME time) {
  const int month = (date.value >> 5) & 0x0F;
  const int day = date.value & 0x1F;
  const int hours = time.value >> 11;
  const int minutes = (time.value >> 5) & 0x3F;
  const int two_seconds = time.value & 0x1F;
  return month >= 1 && month <= 12 && day >= 1 && hours <= 23 && minutes <= 59 && two_seconds <= 29;
}

// The new time for one of the two settable pairs: left alone when the pair
// is zero, or when it names the time the file already shows, so that
// writing back a record as read keeps the file's exact time (the host's
// fields hold only even seconds).
struct timespec NewTime(FDATE date, FTIME time, time_t current_seconds) {
  struct timespec omit = {0, UTIME_OMIT};
  if (!IsGiven(date, time)) return omit;
  FDATE current_date;
  FTIME current_time;
  ktx::HostDateTimeOf(current_seconds, &current_date, &current_time);
  if (current_date.value == date.value && current_time.value == time.value) {
    return omit;
  }
  return {ktx::LinuxTimeOf(date, time), 0};
}

// Opens the entry at `linux_path` with O_PATH, so that every later step
// acts on this very file and no path is resolved again. The last
// `unlinked` components (the entry, then the directories above it) are
// each opened below the one before without following a link: a link there
// answers ERROR_ACCESS_DENIED. Links in front of them are followed.
APIRET OpenEntry(const std::string& linux_path, unsigned unlinked, ktx::Descriptor* entry) {
  std::string_view path(linux_path);
  size_t start = path.size();
  unsigned walked = 0;
  while (walked < unlinked && start > 1) {
    size_t slash = path.rfind('/', start - 1);
    if (slash == std::string_view::npos) break;
    start = slash;
    ++walked;
  }
  if (walked == 0) {
    entry->Reset(open(linux_path.c_str(), O_PATH | O_CLOEXEC));
    return entry->valid() ? NO_ERROR : ktx::HostCodeFromErrno(errno);
  }
  std::string prefix(path.substr(0, start == 0 ? 1 : start));
  ktx::Descriptor current(open(prefix.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current.valid()) return ktx::HostCodeFromErrno(errno);
  size_t begin = start + 1;
  while (begin <= path.size()) {
    size_t end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
    std::string component(path.substr(begin, end - begin));
    bool last = end == path.size();
    int flags = O_PATH | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY);
    ktx::Descriptor next(openat(current.get(), component.c_str(), flags));
    if (!next.valid()) {
      return errno == ENOTDIR || errno == ELOOP ? ERROR_ACCESS_DENIED
                                                : ktx::HostCodeFromErrno(errno);
    }
    if (last) {
      struct stat st;
      if (fstat(next.get(), &st) != 0) return ktx::HostCodeFromErrno(errno);
      if (S_ISLNK(st.st_mode)) return ERROR_ACCESS_DENIED;
    }
    current = std::move(next);
    begin = end + 1;
  }
  *entry = std::move(current);
  return NO_ERROR;
}

APIRET SetStandard(PCSZ name, PVOID buffer, ULONG size, ULONG options) {
  if (size < sizeof(FILESTATUS3)) return ERROR_INVALID_PARAMETER;
  FILESTATUS3 status;
  std::memcpy(&status, buffer, sizeof status);
  if ((IsGiven(status.fdateLastAccess, status.ftimeLastAccess) &&
       !IsValid(status.fdateLastAccess, status.ftimeLastAccess)) ||
      (IsGiven(status.fdateLastWrite, status.ftimeLastWrite) &&
       !IsValid(status.fdateLastWrite, status.ftimeLastWrite))) {
    return ERROR_INVALID_PARAMETER;
  }
  ktx::ResolvedName resolved;
  if (APIRET rc = ktx::ResolveName(name, &resolved)) return rc;
  if (!resolved.exists) return ERROR_FILE_NOT_FOUND;
  const unsigned unlinked = (options & DSPI_UNLINKED_MASK) >> DSPI_UNLINKED_SHIFT;
  ktx::Descriptor entry;
  if (APIRET rc = OpenEntry(resolved.linux_path, unlinked, &entry)) return rc;
  const ktx::ProcName proc(entry.get());
  const char* path = proc.text;
  struct stat before;
  if (fstat(entry.get(), &before) != 0) return ktx::HostCodeFromErrno(errno);

  // Linux keeps no creation time that could be set; that pair is passed
  // over. The times go first, so that clearing A below records the file's
  // modification time as it will stay.
  struct timespec times[2] = {
      NewTime(status.fdateLastAccess, status.ftimeLastAccess, before.st_atime),
      NewTime(status.fdateLastWrite, status.ftimeLastWrite, before.st_mtime)};
  const bool change_times = times[0].tv_nsec != UTIME_OMIT || times[1].tv_nsec != UTIME_OMIT;
  if (change_times && utimensat(AT_FDCWD, path, times, 0) != 0) {
    return ktx::HostCodeFromErrno(errno);
  }
  struct stat after = before;
  if (change_times && fstat(entry.get(), &after) != 0) {
    return ktx::HostCodeFromErrno(errno);
  }
  APIRET rc = ktx::SetAttributes(path, after, OwnName(resolved), status.attrFile);
  if (rc != NO_ERROR && change_times) {
    // A refused attribute change leaves the entry as it was, times included.
    struct timespec old_times[2] = {before.st_atim, before.st_mtim};
    utimensat(AT_FDCWD, path, old_times, 0);
  }
  return rc;
}

}  // namespace

extern "C" APIRET DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf,
                                   ULONG cbInfoBuf) {
  if (auto code = ktx::TakeFault("DosQueryPathInfo")) return *code;
  if (pszPathName == nullptr || pInfoBuf == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  return ktx::Guarded([&]() -> APIRET {
    switch (ulInfoLevel) {
      case FIL_STANDARD: return QueryStandard(pszPathName, pInfoBuf, cbInfoBuf);
      case FIL_QUERYFULLNAME: return QueryFullName(pszPathName, pInfoBuf, cbInfoBuf);
      case FIL_QUERYLINUXNAME:
      case FIL_QUERYHOSTNAME: {
        std::string answer;
        APIRET rc = ulInfoLevel == FIL_QUERYLINUXNAME ? ktx::LinuxNameOf(pszPathName, &answer)
                                                      : ktx::HostNameOf(pszPathName, &answer);
        if (rc != NO_ERROR) return rc;
        if (answer.size() >= cbInfoBuf) return ERROR_BUFFER_OVERFLOW;
        std::memcpy(pInfoBuf, answer.c_str(), answer.size() + 1);
        return NO_ERROR;
      }
      case FIL_QUERYEASFROMLIST: {
        ktx::ResolvedName resolved;
        if (APIRET rc = ktx::ResolveName(pszPathName, &resolved)) return rc;
        return ktx::QueryEaList(resolved, static_cast<PEAOP2>(pInfoBuf), cbInfoBuf);
      }
      default: return ERROR_INVALID_PARAMETER;
    }
  });
}

extern "C" APIRET DosSetPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf,
                                 ULONG cbInfoBuf, ULONG flOptions) {
  // Write-through (DSPI_WRTTHRU) is what Linux does for metadata anyway.
  if (auto code = ktx::TakeFault("DosSetPathInfo")) return *code;
  if (pszPathName == nullptr || pInfoBuf == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  // Searches started after the change read their directory again.
  struct NoteChange {
    ~NoteChange() { ktx::NoteEntriesChanged(); }
  } note;
  return ktx::Guarded([&]() -> APIRET {
    switch (ulInfoLevel) {
      case FIL_STANDARD: return SetStandard(pszPathName, pInfoBuf, cbInfoBuf, flOptions);
      case FIL_QUERYEASIZE: {
        ktx::ResolvedName resolved;
        if (APIRET rc = ktx::ResolveName(pszPathName, &resolved)) return rc;
        return ktx::WriteEaList(resolved, static_cast<PEAOP2>(pInfoBuf), cbInfoBuf);
      }
      default: return ERROR_INVALID_PARAMETER;
    }
  });
}
