// Whether some process listens on a Unix-domain socket file. The socket is
// never connected to: a probe connection would look like a client to the
// server.
//
// The kernel's socket diagnostics (NETLINK_SOCK_DIAG, UDIAG_SHOW_VFS) list
// every listening socket with the device and inode of the file it is bound
// to, which is exact: it sees a server that bound a relative name, passes
// over a server whose file was deleted and replaced by another, and cannot
// be forged by another user. Only where the kernel refuses them is the
// table /proc/net/unix read instead, by path, parsed so that a line forged
// inside another socket's name cannot count (ListeningInTable).
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace ktx {

// True when a listening socket is bound to the socket file that `file`
// describes; `linux_path` is that file's path, for the table fallback.
bool HasListener(const std::string& linux_path, const struct stat& file);

// The fallback on its own, over the text of /proc/net/unix: true when a
// listening entry is bound to `linux_path` (or to `real_path`, the same
// path with its links resolved) by a line that cannot lie inside the name
// of an entry before it. Such names hold any bytes, line ends included,
// so an entry whose line could be the tail of an earlier name is passed
// over: the fallback may miss a real server after a short name, never
// take a forged line for one.
bool ListeningInTable(std::string_view table, const std::string& linux_path,
                      const std::string& real_path);

}  // namespace ktx
