// Named pipes on Linux are Unix-domain sockets. "\PIPE\NAME" (the prefix in
// any case) is the socket NAME in the host's pipe directory,
// $XDG_RUNTIME_DIR/ktx/pipe, else /tmp/ktx-UID/pipe; any other name is the
// host name of a socket anywhere. "/PIPE/NAME" is a Linux path like any
// other.
//
// The pipe directory is the caller's own: each level below the base
// ($XDG_RUNTIME_DIR/ktx and .../pipe, or /tmp/ktx-UID and .../pipe) is
// made 0700 when missing and used only when lstat shows a real directory,
// no link, owned by the caller and writable by nobody else. Another user
// can create /tmp/ktx-UID before the caller does, or plant a link there,
// and so serve a "pipe" the caller would take for its own; every "\PIPE\"
// name then answers ERROR_ACCESS_DENIED at once.
#pragma once

#include <sys/stat.h>

#include <string>

#include "host/types.h"

namespace ktx {

// The Linux directory that "\PIPE\" stands for, without a trailing "/".
std::string PipeDirectory();

// Where a pipe name points. `exists` is false when the entry, or a
// directory on the way to it, is not there (yet); `st` is the entry's stat
// data (links followed) when it exists.
struct PipePlace {
  std::string linux_path;
  bool exists = false;
  struct stat st {};
};

// Resolves `name`. Below the pipe directory each component is matched
// exactly first, then without regard to the case of A-Z, as host names
// are; "." and ".." are taken as written, and ".." never climbs out of the
// pipe directory. A pipe name longer than a full host name may be (259
// bytes, "\PIPE\" included) or with a component over 255 bytes answers
// ERROR_FILENAME_EXCED_RANGE before anything is looked at; a directory on
// the way that the caller may not search ERROR_ACCESS_DENIED; a pipe name
// without a NAME ERROR_INVALID_NAME. Other names answer the codes of
// ResolveName.
APIRET ResolvePipeName(const char* name, PipePlace* place);

// Tests only: the directory that stands for /tmp in the pipe directory's
// fallback (nullptr: /tmp again), so that a test never touches the real
// /tmp/ktx-UID of the user who runs it.
void SetPipeFallbackBaseForTesting(const char* base);

}  // namespace ktx
