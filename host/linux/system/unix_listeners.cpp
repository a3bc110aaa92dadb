#include "host/linux/system/unix_listeners.h"

#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <string_view>

namespace ktx {
namespace {

// __SO_ACCEPTCON: the socket has called listen().
constexpr unsigned long kListening = 0x00010000;

std::string_view LastComponent(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A line "Num: RefCount Protocol Flags Type St Inode [Path]": whether it
// is a listening socket, and the path it is bound to ("" for none; an
// abstract name begins with "@").
bool ParseLine(const std::string& line, std::string_view* path) {
  unsigned long flags = 0;
  int consumed = 0;
  if (std::sscanf(line.c_str(), "%*s %*x %*x %lx %*x %*x %*u %n", &flags,
                  &consumed) != 1 || consumed == 0) {
    return false;
  }
  *path = std::string_view(line).substr(static_cast<size_t>(consumed));
  return (flags & kListening) != 0;
}

}  // namespace

bool HasListener(const std::string& linux_path, const struct stat& file) {
  std::ifstream table("/proc/net/unix");
  if (!table) return false;
  // A server binds the socket's own name; ours may reach it through links.
  char real[PATH_MAX];
  const std::string real_path =
      realpath(linux_path.c_str(), real) != nullptr ? real : linux_path;
  const std::string_view name = LastComponent(real_path);
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::string_view bound;
    if (!ParseLine(line, &bound) || bound.empty() || bound[0] == '@') continue;
    if (bound == linux_path || bound == real_path) return true;
    // The same file under another name: worth a look only when the last
    // component agrees.
    if (LastComponent(bound) != name) continue;
    struct stat other;
    if (stat(std::string(bound).c_str(), &other) == 0 &&
        other.st_dev == file.st_dev && other.st_ino == file.st_ino) {
      return true;
    }
  }
  return false;
}

}  // namespace ktx
