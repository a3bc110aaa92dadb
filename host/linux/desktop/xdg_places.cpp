// The XDG places, read anew on every call so that a changed setting takes
// effect at once, as the profile places do.
#include "host/linux/desktop/xdg_places.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "host/linux/files/names.h"

namespace ktx {
namespace {

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string AbsoluteSetting(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  if (value != nullptr && value[0] == '/') return WithoutTrailingSlashes(value);
  return fallback;
}

// The value of one line of user-dirs.dirs, written as the xdg-user-dirs
// tool writes it: XDG_DESKTOP_DIR="$HOME/Desktop" or an absolute path in
// double quotes, backslash taking the next character literally.
std::optional<std::string> ParseUserDirValue(std::string_view value, const std::string& home) {
  if (value.size() < 2 || value.front() != '"') return std::nullopt;
  value.remove_prefix(1);
  std::string path;
  bool closed = false;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      path += value[++i];
    } else if (c == '"') {
      closed = true;
      break;
    } else {
      path += c;
    }
  }
  if (!closed) return std::nullopt;
  constexpr std::string_view kHome = "$HOME";
  if (path.compare(0, kHome.size(), kHome) == 0 &&
      (path.size() == kHome.size() || path[kHome.size()] == '/')) {
    path = home + path.substr(kHome.size());
  }
  if (path.empty() || path[0] != '/') return std::nullopt;
  return WithoutTrailingSlashes(path);
}

}  // namespace

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return WithoutTrailingSlashes(home);
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return WithoutTrailingSlashes(found->pw_dir);
  }
  return "/";
}

std::string ConfigHome() {
  return AbsoluteSetting("XDG_CONFIG_HOME", HomeDirectory() + "/.config");
}

std::string DataHome() {
  return AbsoluteSetting("XDG_DATA_HOME", HomeDirectory() + "/.local/share");
}

std::string DesktopDirectory() {
  const std::string home = HomeDirectory();
  std::ifstream dirs(ConfigHome() + "/user-dirs.dirs");
  std::string line;
  constexpr std::string_view kKey = "XDG_DESKTOP_DIR=";
  std::optional<std::string> found;
  while (std::getline(dirs, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::string_view rest(line);
    rest.remove_prefix(start);
    if (rest.substr(0, kKey.size()) != kKey) continue;
    // The last valid line counts, as a shell sourcing the file would see it.
    if (auto value = ParseUserDirValue(rest.substr(kKey.size()), home)) found = value;
  }
  return found ? *found : home + "/Desktop";
}

std::optional<std::string> PredefinedFolder(std::string_view id) {
  if (EqualNoCase(id, "<KTX_DESKTOP>")) return DesktopDirectory();
  if (EqualNoCase(id, "<KTX_PROGRAMS>")) return DataHome() + "/applications";
  if (EqualNoCase(id, "<KTX_AUTOSTART>")) return ConfigHome() + "/autostart";
  return std::nullopt;
}

}  // namespace ktx
