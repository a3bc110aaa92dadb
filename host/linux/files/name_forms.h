// A name's other form: the Linux path a host name stands for, and the host
// name of a Linux path, for what a program hands to Linux commands.
#pragma once

#include <string>

#include "host/types.h"

namespace ktx {

// The Linux path `name` stands for: each existing component in its case on
// disk by the case rule, the components from the first missing one on as
// written. ERROR_INVALID_DRIVE (or the resolution's code) when no drive
// maps it.
APIRET LinuxNameOf(const char* name, std::string* linux_path);

// The host name of the Linux path `path` (relative to the working
// directory when it does not begin with "/"), its existing components in
// their case on disk; ERROR_PATH_NOT_FOUND when no drive holds it.
APIRET HostNameOf(const char* path, std::string* host_name);

}  // namespace ktx
