// The creation of a new, empty profile file.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "host/linux/core/descriptor.h"
#include "host/types.h"

namespace ktx {

// Who may read a new profile (before the umask, which narrows it further):
// a user's own profiles are private, the system profile is read by every
// user. The directories the host makes on the way to them match.
constexpr mode_t kPrivateProfileMode = 0600;
constexpr mode_t kSharedProfileMode = 0644;
constexpr mode_t kPrivateDirectoryMode = 0700;
constexpr mode_t kSharedDirectoryMode = 0755;

// An advisory lock on a directory, shared by every creator of a profile in
// it and by every host service that keeps records in a profile there (the
// desktop's object ids), in every process of this host. Where the
// directory cannot be opened or its file system offers no locks, the work
// goes on without it (held() is false). A thread that holds the lock and
// takes it again on the same directory (creating a profile while it keeps
// the desktop's records) holds it at once.
class ProfileDirectoryLock {
 public:
  ProfileDirectoryLock() = default;
  ~ProfileDirectoryLock();
  ProfileDirectoryLock(const ProfileDirectoryLock&) = delete;
  ProfileDirectoryLock& operator=(const ProfileDirectoryLock&) = delete;

  // Waits for the lock in short sleeps, so that nobody can block another
  // for longer than kBusyWaitMilliseconds, and a signal the process
  // handles ends the wait at once. ERROR_SEM_TIMEOUT when the lock did not
  // come. Released when the lock is destroyed.
  APIRET Take(const std::string& directory);
  bool held() const { return held_; }
  int fd() const { return fd_.get(); }

 private:
  Descriptor fd_;
  bool held_ = false;
  bool owner_ = false;  // taken here, not further out on this thread
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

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
// `*made`, when given, says whether this call linked the new profile in.
APIRET CreateProfileFile(const std::string& path, mode_t mode, bool* made = nullptr);

// Removes the profile at `path` and its log files when `still_empty`,
// asked while the creators' lock on the directory is held, says it holds
// nothing: for a profile that was created for nothing. False when it
// stays.
bool RemoveEmptyProfile(const std::string& path, const std::function<bool()>& still_empty);

}  // namespace ktx
