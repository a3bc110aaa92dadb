// A new profile: its temporary file, the directory lock its creators share,
// the leftovers it clears, and the log files it claims.
#include "host/linux/profiles/profile_creation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/errors.h"
#include "host/linux/core/descriptor.h"
#include "host/linux/core/errno_map.h"
#include "host/linux/profiles/profile_store.h"

namespace ktx {
namespace {

// The whole layout. Ids grow with every new row, so ordering by id gives
// names in the order in which they were first written; rewriting a value
// keeps its row and so its place.
constexpr const char* kSchema =
    "BEGIN;"
    "PRAGMA application_id = 1263818832;"  // kProfileApplicationId
    "CREATE TABLE app(id INTEGER PRIMARY KEY, name BLOB NOT NULL UNIQUE);"
    "CREATE TABLE entry(id INTEGER PRIMARY KEY, app INTEGER NOT NULL,"
    " name BLOB NOT NULL, value BLOB NOT NULL, UNIQUE(app, name));"
    "COMMIT;";

// What marks a creator's build directory: ".NAME.ktx-new-RANDOM". The
// profile is built in it under kBuildName, with SQLite's -journal, -wal
// and -shm next to it.
constexpr const char kTemporaryMark[] = ".ktx-new-";
constexpr const char kBuildName[] = "profile";

// The log files SQLite keeps next to a profile.

struct SplitPath {
  std::string directory;
  std::string base;
};

SplitPath Split(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

int64_t NowMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Removes what creators that were killed while building a profile in the
// directory left: their build directories (and the temporary files of
// earlier versions of this host). Only under the directory lock: every
// living creator builds while it holds it, so whatever is found then is
// stale. Only the caller's own are touched.
void RemoveStaleCreations(const ProfileDirectoryLock& lock) {
  Descriptor copy(dup(lock.fd()));
  if (copy.get() < 0) return;
  DirectoryStream directory(fdopendir(copy.get()));
  if (directory.get() == nullptr) return;
  copy.Release();  // the stream closes it
  uid_t me = geteuid();
  while (dirent* entry = readdir(directory.get())) {
    if (entry->d_name[0] != '.' || std::strstr(entry->d_name, kTemporaryMark) == nullptr) continue;
    struct stat info;
    if (fstatat(lock.fd(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_uid != me) {
      continue;
    }
    if (S_ISREG(info.st_mode)) {
      unlinkat(lock.fd(), entry->d_name, 0);
    } else if (S_ISDIR(info.st_mode)) {
      Descriptor inside(
          openat(lock.fd(), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (inside.get() < 0) continue;
      unlinkat(inside.get(), kBuildName, 0);
      for (const char* suffix : kProfileLogSuffixes) {
        unlinkat(inside.get(), (std::string(kBuildName) + suffix).c_str(), 0);
      }
      unlinkat(lock.fd(), entry->d_name, AT_REMOVEDIR);
    }
  }
}

// A private directory next to the profile-to-be, for the creator alone,
// in which the profile is built: its name has a random part no other
// creator, living or dead, has used, and nobody else can put files into
// it (SQLite would replay a log planted next to the file it builds).
class BuildDirectory {
 public:
  BuildDirectory() = default;
  ~BuildDirectory() {
    if (path_.empty()) return;
    unlink(File().c_str());
    for (const char* suffix : kProfileLogSuffixes) unlink((File() + suffix).c_str());
    rmdir(path_.c_str());
  }
  BuildDirectory(const BuildDirectory&) = delete;
  BuildDirectory& operator=(const BuildDirectory&) = delete;

  // Makes the directory and the empty file to build in.
  APIRET Make(const SplitPath& place, mode_t mode) {
    // Cut so that the name, with what is added to it, stays within the
    // 255 bytes of a name: a profile may have a name that long itself.
    std::string name =
        place.directory + "/." + place.base.substr(0, 200) + kTemporaryMark + "XXXXXX";
    if (mkdtemp(name.data()) == nullptr) return HostCodeFromErrno(errno);
    path_ = std::move(name);
    Descriptor file(
        open(File().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    return file.get() >= 0 ? NO_ERROR : HostCodeFromErrno(errno);
  }
  std::string File() const { return path_ + "/" + kBuildName; }

 private:
  std::string path_;
};

// Builds the empty profile in the file `path` (which exists and is empty).
// SQLite gives its log files the mode of the file. Nobody sees the file
// before it is complete, so SQLite need not wait for the disk on the way;
// the finished file is written out once, before it is linked into place.
bool BuildEmptyProfile(const std::string& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc == SQLITE_OK) {
    // WAL first: the mode cannot change inside the schema's transaction,
    // and it is recorded in the header with the first write.
    rc = sqlite3_exec(db, "PRAGMA synchronous = OFF; PRAGMA journal_mode = WAL;", nullptr, nullptr,
                      nullptr);
  }
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
  // Closing the only connection folds the log into the file and removes it.
  if (sqlite3_close(db) != SQLITE_OK && rc == SQLITE_OK) rc = SQLITE_ERROR;
  if (rc != SQLITE_OK || ClassifyProfileFile(path) != ProfileFileKind::kProfile) return false;
  Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  return file.get() >= 0 && fdatasync(file.get()) == 0;
}

// Makes way for the log files of the profile about to appear at `path`:
// log files without their profile are left from one that was deleted
// while in use, or were put there by someone else, and SQLite would replay
// them into the new profile. The caller's own are removed; anything else
// refuses the creation. Then the -wal and -shm files are made, empty,
// owned by the caller and with the profile's mode, so that nobody can put
// their own there before the profile is in use (in a shared directory
// with the sticky bit, nobody else can remove them either).
APIRET ClaimLogFiles(const std::string& path, mode_t mode) {
  uid_t me = geteuid();
  for (const char* suffix : kProfileLogSuffixes) {
    std::string log = path + suffix;
    struct stat info;
    if (lstat(log.c_str(), &info) != 0) {
      // A name too long for the file system: no such file can be there.
      if (errno == ENOENT || errno == ENAMETOOLONG) continue;
      return ERROR_ACCESS_DENIED;
    }
    if (info.st_uid != me || !S_ISREG(info.st_mode)) return ERROR_ACCESS_DENIED;
    if (unlink(log.c_str()) != 0 && errno != ENOENT) return ERROR_ACCESS_DENIED;
  }
  for (const char* suffix : {"-wal", "-shm"}) {
    std::string log = path + suffix;
    Descriptor file(open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (file.get() < 0) return ERROR_ACCESS_DENIED;  // someone put one there meanwhile
  }
  return NO_ERROR;
}

// Puts the built profile `temporary` in place at `path`, never replacing:
// a profile (or anything else) that another process put there meanwhile
// stays.
// `*made` is false when another creator's profile was there first.
APIRET LinkIntoPlace(const std::string& temporary, const std::string& path, bool* made) {
  *made = link(temporary.c_str(), path.c_str()) == 0;
  if (*made || errno == EEXIST) return NO_ERROR;
  // File systems without hard links still rename without replacing.
  *made = renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
  if (*made || errno == EEXIST) return NO_ERROR;
  return HostCodeFromErrno(errno);
}

}  // namespace

namespace {

struct HeldLock {
  dev_t device;
  ino_t inode;
};

// The directory locks this thread holds: a holder that creates a profile
// in the same directory meanwhile must not wait for itself.
std::vector<HeldLock>& HeldOnThisThread() {
  thread_local std::vector<HeldLock> held;
  return held;
}

}  // namespace

APIRET ProfileDirectoryLock::Take(const std::string& directory) {
  fd_.Reset(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd_.get() < 0) return NO_ERROR;
  struct stat info;
  if (fstat(fd_.get(), &info) != 0) return NO_ERROR;
  for (const HeldLock& held : HeldOnThisThread()) {
    if (held.device == info.st_dev && held.inode == info.st_ino) {
      held_ = true;  // this thread's own, taken further out
      return NO_ERROR;
    }
  }
  int64_t deadline = NowMilliseconds() + kBusyWaitMilliseconds;
  long pause_us = 200;
  for (;;) {
    if (flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      owner_ = true;
      device_ = info.st_dev;
      inode_ = info.st_ino;
      HeldOnThisThread().push_back({device_, inode_});
      return NO_ERROR;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return NO_ERROR;  // no locks here
    if (NowMilliseconds() >= deadline) return ERROR_SEM_TIMEOUT;
    timespec pause = {0, pause_us * 1000};
    if (nanosleep(&pause, nullptr) != 0 && errno == EINTR) return ERROR_SEM_TIMEOUT;
    pause_us = std::min(pause_us * 2, 20000L);
  }
}

ProfileDirectoryLock::~ProfileDirectoryLock() {
  if (!owner_) return;
  std::vector<HeldLock>& held = HeldOnThisThread();
  for (auto it = held.begin(); it != held.end(); ++it) {
    if (it->device == device_ && it->inode == inode_) {
      held.erase(it);
      break;
    }
  }
}

APIRET CreateProfileFile(const std::string& path, mode_t mode, bool* made) {
  bool linked = false;
  if (made == nullptr) made = &linked;
  *made = false;
  SplitPath place = Split(path);
  ProfileDirectoryLock lock;
  if (APIRET code = lock.Take(place.directory)) return code;
  if (lock.held()) RemoveStaleCreations(lock);
  struct stat info;
  if (lstat(path.c_str(), &info) == 0) return NO_ERROR;  // made by another meanwhile
  BuildDirectory build;
  if (APIRET code = build.Make(place, mode)) return code;
  if (!BuildEmptyProfile(build.File())) return ERROR_ACCESS_DENIED;
  if (APIRET code = ClaimLogFiles(path, mode)) return code;
  return LinkIntoPlace(build.File(), path, made);
}

bool RemoveEmptyProfile(const std::string& path, const std::function<bool()>& still_empty) {
  ProfileDirectoryLock lock;
  if (lock.Take(Split(path).directory) != NO_ERROR || !still_empty()) return false;
  if (unlink(path.c_str()) != 0) return false;
  for (const char* log : {"-wal", "-shm", "-journal"}) unlink((path + log).c_str());
  return true;
}

}  // namespace ktx
