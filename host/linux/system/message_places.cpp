#include "host/linux/system/message_places.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/errors.h"
#include "host/linux/files/names.h"
#include "host/linux/files/path_list.h"

#ifndef TAVIN_MESSAGE_DIR
#define TAVIN_MESSAGE_DIR "../share/tavinlib"
#endif

namespace ktx {
namespace {

constexpr const char* kHostMessageFile = "QLV001.MSG";

bool IsFile(const std::string& linux_path) {
  struct stat st;
  return stat(linux_path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsDirectory(const std::string& linux_path) {
  struct stat st;
  return stat(linux_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The Linux path of an existing file the host name stands for, or "".
std::string ExistingFile(const std::string& host_name) {
  ResolvedName resolved;
  if (ResolveName(host_name.c_str(), &resolved) != NO_ERROR || !resolved.exists ||
      !IsFile(resolved.linux_path)) {
    return std::string();
  }
  return resolved.linux_path;
}

bool NamesAPlace(std::string_view name) {
  return name.find_first_of("\\/") != std::string_view::npos ||
         (name.size() >= 2 && name[1] == ':');
}

// The directory of the file the host's code was loaded from: the library
// module, or the program it is linked into.
std::string ModuleDirectory() {
  Dl_info info{};
  std::string module;
  if (dladdr(reinterpret_cast<void*>(&ModuleDirectory), &info) != 0 && info.dli_fname != nullptr &&
      info.dli_fname[0] != '\0') {
    char real[PATH_MAX];
    if (realpath(info.dli_fname, real) != nullptr) module = real;
  }
  if (module.empty()) {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) module.assign(exe, static_cast<size_t>(n));
  }
  size_t slash = module.rfind('/');
  return slash == std::string::npos ? std::string() : module.substr(0, slash);
}

// Found once: the module does not move while it is loaded.
const std::string& HostMessageDirectory() {
  static const std::string directory = [] {
    std::string module = ModuleDirectory();
    if (module.empty()) return std::string();
    for (const char* relative : {TAVIN_MESSAGE_DIR, "messages"}) {
      std::string candidate = module + "/" + relative;
      if (IsDirectory(candidate)) return candidate;
    }
    return std::string();
  }();
  return directory;
}

// `name` in the host's message directory, matched without regard to case
// when it is not there as written.
std::string InHostDirectory(const char* name) {
  const std::string& directory = HostMessageDirectory();
  if (directory.empty()) return std::string();
  std::string exact = directory + "/" + name;
  if (IsFile(exact)) return exact;
  std::string match = FindNoCase(directory, name);
  if (match.empty()) return std::string();
  std::string other = directory + "/" + match;
  return IsFile(other) ? other : std::string();
}

}  // namespace

std::string LocateMessageFile(const char* name) {
  if (name == nullptr || name[0] == '\0') return std::string();
  if (NamesAPlace(name)) return ExistingFile(name);
  std::string found = ExistingFile(name);
  if (!found.empty()) return found;
  if (const char* dpath = std::getenv("DPATH")) {
    for (std::string_view directory : SplitPathList(dpath)) {
      found = ExistingFile(JoinListElement(directory, name));
      if (!found.empty()) return found;
    }
  }
  return InHostDirectory(name);
}

std::string HostMessageFile() { return InHostDirectory(kHostMessageFile); }

}  // namespace ktx
