// The creation of a new, empty profile file.
#pragma once

#include <sys/types.h>

#include <string>

#include "host/types.h"

namespace ktx {

// Who may read a new profile (before the umask, which narrows it further):
// a user's own profiles are private, the system profile is read by every
// user. The directories the host makes on the way to them match.
constexpr mode_t kPrivateProfileMode = 0600;
constexpr mode_t kSharedProfileMode = 0644;
constexpr mode_t kPrivateDirectoryMode = 0700;
constexpr mode_t kSharedDirectoryMode = 0755;

// Creates a new, empty profile at `path` that does not exist yet, with the
// permission bits `mode`. Creators take turns on the profile's directory
// (waiting at most kBusyWaitMilliseconds, and no longer once a signal the
// process handles arrives), and remove under that lock what creators
// killed meanwhile left. The profile is built in a private directory next
// to it, under a name with a random part, and linked into place in one
// step, so no process ever sees a half-made profile, and a file that
// appeared at `path` meanwhile is left as it is (the answer is then
// NO_ERROR as well; the caller classifies what is there).
//
// Log files left at `path`-wal, -shm or -journal are removed first, and
// the profile's own log files are made before the profile appears, so
// SQLite can never replay a log that someone else put there: a leftover
// that is not the caller's, or cannot be removed, refuses the creation
// (ERROR_ACCESS_DENIED) with nothing linked in.
APIRET CreateProfileFile(const std::string& path, mode_t mode);

}  // namespace ktx
