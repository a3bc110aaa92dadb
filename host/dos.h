// The host's control services: files, directories, drives, memory,
// hard errors, time, system information, sleeping, named pipes, messages.
#pragma once

#include "host/errors.h"
#include "host/types.h"

// File attributes.
enum : ULONG {
  FILE_NORMAL = 0x0000,
  FILE_READONLY = 0x0001,
  FILE_HIDDEN = 0x0002,
  FILE_SYSTEM = 0x0004,
  FILE_DIRECTORY = 0x0010,
  FILE_ARCHIVED = 0x0020,
  MUST_HAVE_READONLY = FILE_READONLY << 8,
  MUST_HAVE_HIDDEN = FILE_HIDDEN << 8,
  MUST_HAVE_SYSTEM = FILE_SYSTEM << 8,
  MUST_HAVE_DIRECTORY = FILE_DIRECTORY << 8,
  MUST_HAVE_ARCHIVED = FILE_ARCHIVED << 8,
};

// DosFindFirst's search attribute: bit 16 is this host's own. FIND_WALK
// tells that the search is one of a walk that searches every subdirectory
// of the directory next (while a search of the directory is open), in the
// order their names sort: the host then reads them ahead on its search
// threads. It changes nothing the search delivers.
constexpr ULONG FIND_WALK = 0x00010000;

constexpr HDIR HDIR_SYSTEM = 1;
constexpr HDIR HDIR_CREATE = static_cast<HDIR>(-1);

// Information levels of the path and file information services.
enum : ULONG {
  FIL_STANDARD = 1,
  FIL_QUERYEASIZE = 2,
  FIL_QUERYEASFROMLIST = 3,
  FIL_QUERYFULLNAME = 5,
  // This host's own levels lie from 0x100 on. FIL_STANDARD64, for
  // DosFindFirst (and the DosFindNext of its search): each entry is a
  // FILEFINDBUF64, the FIL_STANDARD record with 64-bit sizes, where
  // FIL_STANDARD shows every size above 4294967295 as 4294967295.
  FIL_STANDARD64 = 0x101,
  // FIL_NAMESONLY, for DosFindFirst (and its DosFindNext): the entries
  // FIL_STANDARD would give, in the same order, each in a FILEFINDBUF64
  // with only its name (cchName, achName) and whether it is a directory
  // (attrFile is FILE_DIRECTORY or 0); every date, size and other
  // attribute bit is 0. The search then costs what reading the directory
  // costs: an entry is looked at only when the directory read cannot tell
  // whether it is a directory (a link, which is followed, or a file system
  // that does not say), or when the search attribute selects by bits other
  // than the directory bit (one without FILE_HIDDEN or FILE_SYSTEM, or
  // with a must-have bit other than MUST_HAVE_DIRECTORY).
  FIL_NAMESONLY = 0x102,
  // For DosQueryPathInfo: FIL_QUERYLINUXNAME answers the Linux path a host
  // name stands for (its existing components in their case on disk, the
  // rest as written), FIL_QUERYHOSTNAME the host name of a Linux path
  // (ERROR_PATH_NOT_FOUND when no drive holds it); each zero-terminated,
  // ERROR_BUFFER_OVERFLOW when it does not fit.
  FIL_QUERYLINUXNAME = 0x103,
  FIL_QUERYHOSTNAME = 0x104,
};

// DosSetPathInfo options. Bits 16-23 are this host's own: the number of
// the name's last components (the entry and the directories just above it)
// that must be reached without a symbolic link. A change that would go
// through a link there is refused with ERROR_ACCESS_DENIED, so a walk can
// keep its changes inside the tree it walks.
enum : ULONG {
  DSPI_WRTTHRU = 0x0010,
  DSPI_UNLINKED_SHIFT = 16,
  DSPI_UNLINKED_MASK = 0xFFu << DSPI_UNLINKED_SHIFT,
};

// DosOpen: open flags, open mode and the action taken.
enum : ULONG {
  OPEN_ACTION_FAIL_IF_EXISTS = 0x0000,
  OPEN_ACTION_OPEN_IF_EXISTS = 0x0001,
  OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002,
  OPEN_ACTION_FAIL_IF_NEW = 0x0000,
  OPEN_ACTION_CREATE_IF_NEW = 0x0010,

  OPEN_ACCESS_READONLY = 0x0000,
  OPEN_ACCESS_WRITEONLY = 0x0001,
  OPEN_ACCESS_READWRITE = 0x0002,
  OPEN_SHARE_DENYREADWRITE = 0x0010,
  OPEN_SHARE_DENYWRITE = 0x0020,
  OPEN_SHARE_DENYREAD = 0x0030,
  OPEN_SHARE_DENYNONE = 0x0040,
  OPEN_FLAGS_FAIL_ON_ERROR = 0x2000,
  OPEN_FLAGS_WRITE_THROUGH = 0x4000,

  FILE_EXISTED = 1,
  FILE_CREATED = 2,
  FILE_TRUNCATED = 3,
};

// DosAllocMem flags.
enum : ULONG {
  PAG_READ = 0x0001,
  PAG_WRITE = 0x0002,
  PAG_EXECUTE = 0x0004,
  PAG_COMMIT = 0x0010,
};

// DosError flags.
enum : ULONG {
  FERR_DISABLEHARDERR = 0x0000,
  FERR_ENABLEHARDERR = 0x0001,
};

// DosSearchPath flags.
enum : ULONG {
  SEARCH_PATH = 0x0000,
  SEARCH_CUR_DIRECTORY = 0x0001,
  SEARCH_ENVIRONMENT = 0x0002,
  SEARCH_IGNORENETERRS = 0x0004,
};

// File-system information levels and attachment types.
enum : ULONG {
  FSIL_ALLOC = 1,
  FSIL_VOLSER = 2,
  FSAIL_QUERYNAME = 1,
  FSAT_LOCALDRV = 3,
  FSAT_REMOTEDRV = 4,
};

// DosQuerySysInfo items.
enum : ULONG {
  QSV_VERSION_MAJOR = 11,
  QSV_VERSION_MINOR = 12,
  // The processors the process may run on (its affinity), at least 1.
  // Asked for on its own: a range from a version item to it also covers
  // the items between, which the host does not answer.
  QSV_NUMPROCESSORS = 26,
};

// DosWaitNPipe: wait without a limit; 0 is the host's default wait.
constexpr ULONG NP_INDEFINITE_WAIT = static_cast<ULONG>(-1);
constexpr ULONG NP_DEFAULT_WAIT = 0;

extern "C" {

// Directory search. Searches of one directory that are open at the same
// time share one reading of it: a caller that lists a directory more than
// once (files, then directories, then subdirectories to walk into) keeps
// its last search open while it starts the next one, and the directory is
// read once. A search started after every earlier one was closed reads the
// directory again, and so sees every change made in between
// (docs/host.md, "Files: directory search").
APIRET DosFindFirst(PCSZ pszFileSpec, PHDIR phdir, ULONG flAttribute, PVOID pfindbuf, ULONG cbBuf,
                    PULONG pcFileNames, ULONG ulInfoLevel);
APIRET DosFindNext(HDIR hDir, PVOID pfindbuf, ULONG cbfindbuf, PULONG pcFilenames);
APIRET DosFindClose(HDIR hDir);

APIRET DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf);
APIRET DosSetPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf,
                      ULONG flOptions);

APIRET DosOpen(PCSZ pszFileName, PHFILE pHf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2 peaop2);
APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual);
// This host's own: reads up to cbRead bytes from byte `offset` of a regular
// file, leaving the handle's file pointer where it is, so that several
// threads may read one handle's file at once. Delivers less only at the
// file's end. Anything but a regular file answers ERROR_INVALID_PARAMETER,
// a read of 0 bytes included, so a caller can ask first whether it may.
APIRET DosReadAt(HFILE hFile, ULONGLONG offset, PVOID pBuffer, ULONG cbRead, PULONG pcbActual);
APIRET DosQueryFileInfo(HFILE hf, ULONG ulInfoLevel, PVOID pInfo, ULONG cbInfoBuf);
APIRET DosClose(HFILE hFile);

APIRET DosDelete(PCSZ pszFile);
APIRET DosCreateDir(PCSZ pszDirName, PEAOP2 peaop2);
APIRET DosDeleteDir(PCSZ pszDir);
APIRET DosSearchPath(ULONG flag, PCSZ pszPathOrName, PCSZ pszFilename, PBYTE pBuf, ULONG cbBuf);

APIRET DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical);
APIRET DosQueryFSInfo(ULONG disknum, ULONG infolevel, PVOID pBuf, ULONG cbBuf);
APIRET DosQueryFSAttach(PCSZ pszDeviceName, ULONG ulOrdinal, ULONG ulFSAInfoLevel,
                        PFSQBUFFER2 pfsqb, PULONG pcbBuffLength);

APIRET DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag);
APIRET DosFreeMem(PVOID pb);
APIRET DosError(ULONG error);
APIRET DosGetDateTime(PDATETIME pdt);
APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf);
APIRET DosSleep(ULONG msec);
APIRET DosWaitNPipe(PCSZ pszName, ULONG ulTimeOut);

APIRET DosGetMessage(PCHAR* pTable, ULONG cTable, PCHAR pBuf, ULONG cbBuf, ULONG msgnumber,
                     PCSZ pszFile, PULONG pcbMsg);

}  // extern "C"
