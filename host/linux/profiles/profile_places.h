// Where the user and the system profile live, and the names the host
// gives them.
#pragma once

#include <sys/types.h>

#include <string>

#include "host/types.h"

namespace ktx {

// $KTX_USER_INI, else $XDG_CONFIG_HOME/ktx/USER.INI, else
// $HOME/.config/ktx/USER.INI; a relative setting is taken from the working
// directory. Read on every call, so a change takes effect at once.
std::string UserProfilePath();

// $KTX_SYSTEM_INI, else /etc/ktx/SYSTEM.INI.
std::string SystemProfilePath();

// The full host name of a profile file (T:\USER.INI). A file under no
// mapped drive has no host name; it is named by its absolute Linux path
// instead (/etc/ktx/SYSTEM.INI), which is what a user of this host would
// type for it, and which SysIni's comparison with the caller's text then
// recognises.
std::string ProfileHostName(const std::string& path);

// The places of the two predefined profiles as the settings give them now,
// with their host names. Worked out again on a thread only when one of the
// settings they come from (KTX_USER_INI, XDG_CONFIG_HOME, HOME,
// KTX_SYSTEM_INI, KTX_DRIVES) has changed since, and on every call while a
// profile is set by a relative path, which depends on the working
// directory. Valid until the thread's next call.
struct ProfilePlaces {
  std::string user_path;
  std::string system_path;
  std::string user_host_name;
  std::string system_host_name;
};
const ProfilePlaces& CurrentProfilePlaces();

// Creates the directories on the way to `path` that are missing, with the
// permission bits `mode` (narrowed by the umask).
APIRET CreateParentDirectories(const std::string& path, mode_t mode);

}  // namespace ktx
