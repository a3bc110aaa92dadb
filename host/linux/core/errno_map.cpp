/*
 * Turns a Linux errno value into a host return code by walking a fixed table from the top and
 * answering with the first row that matches; a value without a row gets the fallback at the end.
 */
#include "host/linux/core/errno_map.h"

#include <cerrno>

#include "host/errors.h"

namespace ktx {
namespace {

struct ErrnoCode {
  int error;
  APIRET code;
};

// The row for 0 is needed: without it success would get the fallback error. Several errno values
// share one code, so the mapping cannot be turned back. ENOTSUP and EOPNOTSUPP are the same number
// on Linux, so one row serves both.
constexpr ErrnoCode kErrnoCodes[] = {
    {0, NO_ERROR},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {ELOOP, ERROR_PATH_NOT_FOUND},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EEXIST, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EBUSY, ERROR_SHARING_VIOLATION},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {ETIMEDOUT, ERROR_SEM_TIMEOUT},
    {EHOSTDOWN, ERROR_BAD_NET_NAME},
    {EHOSTUNREACH, ERROR_BAD_NET_NAME},
    {ENOTCONN, ERROR_BAD_NET_NAME},
    {ESTALE, ERROR_BAD_NET_NAME},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ERANGE, ERROR_EA_LIST_INCONSISTENT},
    {E2BIG, ERROR_EA_LIST_INCONSISTENT},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {ENOTSUP, ERROR_EAS_NOT_SUPPORTED},
    {ENOTSOCK, ERROR_BAD_PIPE},
    {ECONNREFUSED, ERROR_BAD_PIPE},
};

}  // namespace

APIRET HostCodeFromErrno(int error) {
  for (const ErrnoCode& entry : kErrnoCodes) {
    if (entry.error == error) return entry.code;
  }
  // Anything the table does not know is a device error to the caller.
  return ERROR_ACCESS_DENIED;
}

}  // namespace ktx
