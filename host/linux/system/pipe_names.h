// Named pipes on Linux are Unix-domain sockets. "\PIPE\NAME" (the prefix in
// any case) is the socket NAME in the host's pipe directory,
// $XDG_RUNTIME_DIR/ktx/pipe, else /tmp/ktx-UID/pipe; any other name is the
// host name of a socket anywhere. "/PIPE/NAME" is a Linux path like any
// other.
#pragma once

#include <string>

#include "host/types.h"

namespace ktx {

// The Linux directory that "\PIPE\" stands for, without a trailing "/".
std::string PipeDirectory();

// Where a pipe name points. `exists` is false when the entry, or a
// directory on the way to it, is not there (yet).
struct PipePlace {
  std::string linux_path;
  bool exists = false;
};

// Resolves `name`; each component below the pipe directory is matched
// exactly first, then without regard to the case of A-Z, as host names
// are. Answers ERROR_INVALID_NAME for a pipe name without a NAME and the
// codes of ResolveName for other names the host cannot take.
APIRET ResolvePipeName(const char* name, PipePlace* place);

}  // namespace ktx
