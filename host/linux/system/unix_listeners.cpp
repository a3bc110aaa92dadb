#include "host/linux/system/unix_listeners.h"

#include <limits.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/linux/core/descriptor.h"
#include "host/linux/core/fault.h"

namespace ktx {
namespace {

// The state of a socket that has called listen(), in the diagnostics.
constexpr unsigned kListenState = 10;  // TCP_LISTEN
// __SO_ACCEPTCON in /proc/net/unix: the socket has called listen().
constexpr unsigned long kListeningFlag = 0x00010000;
// The most bytes the table prints for one socket's name: the whole of
// sun_path ("@" standing for the zero byte of an abstract name).
constexpr size_t kLongestTableName = 108;

enum class Diagnosis { kListening, kNotListening, kRefused };

// The kernel keeps device numbers as 12 bits of major and 20 of minor;
// the diagnostics hand them over in that form.
dev_t DeviceFromKernel(uint32_t device) { return makedev(device >> 20, device & 0xFFFFF); }

// Asks the kernel for every listening Unix-domain socket and the file each
// is bound to. kRefused when the diagnostics cannot be had (no netlink,
// no unix_diag in this kernel, a sandbox that refuses them).
Diagnosis ListeningByDiagnostics(const struct stat& file) {
  if (TakeFault("SocketDiagnostics")) return Diagnosis::kRefused;
  Descriptor channel(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!channel.valid()) return Diagnosis::kRefused;
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.header.nlmsg_seq = 1;
  message.request.sdiag_family = AF_UNIX;
  message.request.udiag_states = 1u << kListenState;
  message.request.udiag_show = UDIAG_SHOW_VFS;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent = sendto(channel.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                  sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(sizeof message)) return Diagnosis::kRefused;

  alignas(nlmsghdr) char buffer[16384];
  for (;;) {
    ssize_t got = recv(channel.get(), buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Diagnosis::kRefused;
    size_t left = static_cast<size_t>(got);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
      if (header->nlmsg_type == NLMSG_DONE) return Diagnosis::kNotListening;
      if (header->nlmsg_type == NLMSG_ERROR) return Diagnosis::kRefused;
      if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
          header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg))) {
        continue;
      }
      const auto* socket_info = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
      if (socket_info->udiag_state != kListenState) continue;
      int attributes_left =
          static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(unix_diag_msg)));
      for (auto* attribute = reinterpret_cast<rtattr*>(const_cast<unix_diag_msg*>(socket_info) + 1);
           RTA_OK(attribute, attributes_left); attribute = RTA_NEXT(attribute, attributes_left)) {
        if (attribute->rta_type != UNIX_DIAG_VFS ||
            RTA_PAYLOAD(attribute) < sizeof(unix_diag_vfs)) {
          continue;
        }
        unix_diag_vfs bound;
        std::memcpy(&bound, RTA_DATA(attribute), sizeof bound);
        if (bound.udiag_vfs_ino == file.st_ino &&
            DeviceFromKernel(bound.udiag_vfs_dev) == file.st_dev) {
          return Diagnosis::kListening;
        }
      }
    }
  }
}

std::string_view LastComponent(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// One line of the table, "Num: RefCount Protocol Flags Type St Inode
// [Path]": false for a line that is no entry. `name_at` is where its name
// begins in the line (the line's length when it has none).
bool ParseEntry(const std::string& line, unsigned long* flags, size_t* name_at) {
  int consumed = 0;
  if (std::sscanf(line.c_str(), "%*s %*x %*x %lx %*x %*x %*u %n", flags, &consumed) != 1 ||
      consumed == 0) {
    return false;
  }
  *name_at = static_cast<size_t>(consumed);
  return true;
}

}  // namespace

bool ListeningInTable(std::string_view table, const std::string& linux_path,
                      const std::string& real_path) {
  const std::string_view name = LastComponent(real_path);
  struct stat file;
  const bool have_file = stat(linux_path.c_str(), &file) == 0;
  // Where the last name seen so far began in the table: a line ending
  // within the longest name from there may be a part of that name.
  bool seen_name = false;
  size_t last_name_at = 0;
  size_t at = table.find('\n');  // past the heading
  if (at == std::string_view::npos) return false;
  ++at;
  while (at < table.size()) {
    size_t end = table.find('\n', at);
    if (end == std::string_view::npos) end = table.size();
    const std::string line(table.substr(at, end - at));
    const size_t line_at = at;
    at = end + 1;
    unsigned long flags = 0;
    size_t name_at = 0;
    if (!ParseEntry(line, &flags, &name_at)) continue;
    const bool inside_earlier_name = seen_name && end - last_name_at <= kLongestTableName;
    if (name_at < line.size()) {
      seen_name = true;
      last_name_at = line_at + name_at;
    }
    if ((flags & kListeningFlag) == 0 || inside_earlier_name || name_at >= line.size()) {
      continue;
    }
    std::string_view bound = std::string_view(line).substr(name_at);
    if (bound == linux_path || bound == real_path) return true;
    // The same file by another absolute name, a link on the way: worth a
    // look only when the last component agrees.
    if (!have_file || bound[0] != '/' || LastComponent(bound) != name) continue;
    struct stat other;
    if (stat(std::string(bound).c_str(), &other) == 0 && other.st_dev == file.st_dev &&
        other.st_ino == file.st_ino) {
      return true;
    }
  }
  return false;
}

bool HasListener(const std::string& linux_path, const struct stat& file) {
  switch (ListeningByDiagnostics(file)) {
    case Diagnosis::kListening: return true;
    case Diagnosis::kNotListening: return false;
    case Diagnosis::kRefused: break;
  }
  std::ifstream stream("/proc/net/unix", std::ios::binary);
  if (!stream) return false;
  const std::string table((std::istreambuf_iterator<char>(stream)),
                          std::istreambuf_iterator<char>());
  char real[PATH_MAX];
  const std::string real_path = realpath(linux_path.c_str(), real) != nullptr ? real : linux_path;
  return ListeningInTable(table, linux_path, real_path);
}

}  // namespace ktx
