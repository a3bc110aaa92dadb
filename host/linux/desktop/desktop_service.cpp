/*
 * Supplies the two locks a desktop service runs under: a mutex between the threads of this
 * process, taken first, and a lock on the profile's directory between processes.
 */
#include "host/linux/desktop/desktop_service.h"

#include "host/errors.h"
#include "host/linux/desktop/atomic_file.h"
#include "host/linux/desktop/handles.h"
#include "host/linux/desktop/object_files.h"
#include "host/linux/desktop/object_paths.h"
#include "host/linux/profiles/profile_places.h"

namespace ktx {

std::mutex& DesktopLock() {
  static std::mutex lock;
  return lock;
}

DesktopRecordsLock::DesktopRecordsLock() {
  const std::string profile = UserProfilePath();
  const std::string directory = ParentOf(profile);
  // The directory is made as the profile's first write would make it.
  if (!IsDirectory(directory)) CreateParentDirectories(profile, kPrivateDirectoryMode);
  taken_ = lock_.Take(directory) == NO_ERROR;
}

// Takes DesktopLock itself; the mutex is not recursive, so this must not be called from within a
// service's body.
void ResetDesktopState() {
  std::lock_guard<std::mutex> lock(DesktopLock());
  ResetHandles();
  ForgetCleanedFolders();
}

}  // namespace ktx
