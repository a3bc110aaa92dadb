// The places of the predefined profiles.
#include "host/linux/profiles/profile_places.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "host/errors.h"
#include "host/linux/core/environment_stamp.h"
#include "host/linux/core/errno_map.h"
#include "host/linux/files/names.h"

namespace ktx {
namespace {

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string Absolute(std::string path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

std::string HomeDirectory() {
  std::string home = Setting("HOME");
  if (!home.empty()) return home;
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return "/";
}

// The settings the places come from, as they were when the places were
// worked out.
constexpr const char* kPlaceSettings[] = {"KTX_USER_INI", "XDG_CONFIG_HOME", "HOME",
                                          "KTX_SYSTEM_INI", "KTX_DRIVES"};
constexpr size_t kPlaceSettingCount = std::size(kPlaceSettings);

struct PlacesSeen {
  bool valid = false;
  bool set[kPlaceSettingCount] = {};
  std::string value[kPlaceSettingCount];
  // Where each value stood in the environment, and the environment then.
  const char* where[kPlaceSettingCount] = {};
  EnvironmentStamp stamp;
  ProfilePlaces places;

  bool StillValid() {
    if (!valid) return false;
    if (stamp.Unchanged() && ValuesInPlace()) return true;
    if (!SameSettings()) return false;
    Remember();  // another setting changed: the cheap look holds again
    return true;
  }
  void Remember() {
    stamp.Take();
    for (size_t i = 0; i < kPlaceSettingCount; ++i) {
      const char* now = std::getenv(kPlaceSettings[i]);
      where[i] = now;
      set[i] = now != nullptr;
      value[i] = now == nullptr ? "" : now;
    }
  }

 private:
  // With the same entries in the environment, the values are where they
  // were; they can only have been written over in place.
  bool ValuesInPlace() const {
    for (size_t i = 0; i < kPlaceSettingCount; ++i) {
      if (where[i] != nullptr && std::strcmp(where[i], value[i].c_str()) != 0) return false;
    }
    return true;
  }
  // The settings, looked up by name, are as they were.
  bool SameSettings() const {
    for (size_t i = 0; i < kPlaceSettingCount; ++i) {
      // With KTX_USER_INI (the first) set, the two after it do not count.
      if ((i == 1 || i == 2) && set[0] && !value[0].empty()) continue;
      const char* now = std::getenv(kPlaceSettings[i]);
      if ((now != nullptr) != set[i] || (now != nullptr && value[i] != now)) return false;
    }
    return true;
  }
};

bool IsRelativeSetting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' && *value != '/';
}

}  // namespace

std::string UserProfilePath() {
  std::string path = Setting("KTX_USER_INI");
  if (!path.empty()) return Absolute(path);
  std::string config = Setting("XDG_CONFIG_HOME");
  // The base directory specification ignores a relative setting.
  if (config.empty() || config[0] != '/') config = HomeDirectory() + "/.config";
  return config + "/ktx/USER.INI";
}

std::string SystemProfilePath() {
  std::string path = Setting("KTX_SYSTEM_INI");
  if (!path.empty()) return Absolute(path);
  return "/etc/ktx/SYSTEM.INI";
}

std::string ProfileHostName(const std::string& path) {
  std::string host_name;
  if (HostNameOfLinuxPath(path, &host_name) == NO_ERROR) return host_name;
  return path;
}

namespace {

// The thread's places. Not inlined: code that names a thread-local object
// of a loaded library looks its address up again after every call it
// makes, and through the reference it is looked up once.
[[gnu::noinline]] PlacesSeen& PlacesSeenOnThisThread() {
  thread_local PlacesSeen seen;
  return seen;
}

}  // namespace

const ProfilePlaces& CurrentProfilePlaces() {
  PlacesSeen& seen = PlacesSeenOnThisThread();
  if (seen.StillValid()) return seen.places;
  seen.Remember();
  seen.places.user_path = UserProfilePath();
  seen.places.system_path = SystemProfilePath();
  seen.places.user_host_name = ProfileHostName(seen.places.user_path);
  seen.places.system_host_name = ProfileHostName(seen.places.system_path);
  seen.valid = !IsRelativeSetting("KTX_USER_INI") && !IsRelativeSetting("KTX_SYSTEM_INI");
  return seen.places;
}

APIRET CreateParentDirectories(const std::string& path, mode_t mode) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    std::string directory = path.substr(0, slash);
    if (mkdir(directory.c_str(), mode) != 0 && errno != EEXIST) {
      return HostCodeFromErrno(errno);
    }
  }
  return NO_ERROR;
}

}  // namespace ktx
