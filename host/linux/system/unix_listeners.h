// Whether some process listens on a Unix-domain socket, read from the
// kernel's table of them (/proc/net/unix). The socket is never connected
// to: a probe connection would look like a client to the server.
#pragma once

#include <sys/stat.h>

#include <string>

namespace ktx {

// True when a listening socket is bound to `linux_path`, the socket file
// that `file` describes: by the path as it was bound, or by another path
// to the same file (a link on the way, a relative bind name).
bool HasListener(const std::string& linux_path, const struct stat& file);

}  // namespace ktx
