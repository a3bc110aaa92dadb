// Whether a path still names the file it named, told cheaply enough to ask
// on every profile call.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "host/linux/core/descriptor.h"

namespace ktx {

// A profile that another program deletes, or replaces by another file, is
// noticed by the next call. A path can only come to name another file
// when its directory changes (an entry made, removed or renamed there, or
// the directory itself renamed), and every such change moves the
// directory's modification or change time: so most calls only look at the
// directory through a descriptor kept open, which costs a fraction of a
// stat of the whole path. The whole path is looked at again when the
// directory changed, when its times are too recent to tell a later change
// apart, or come from a network file system (TimesSettled), and at least
// every kFullCheckMilliseconds, which bounds how long a
// change further up the path (a directory on the way renamed, a link on
// the way pointed elsewhere) can go unseen.
class FileAtPath {
 public:
  static constexpr int64_t kFullCheckMilliseconds = 10;

  // Looks at the whole path and remembers the file it names, filling in
  // `info`. False, with errno set, when it names nothing that stat can see.
  bool Look(const std::string& path, struct stat* info);
  // True when the path surely still names the remembered file; false when
  // it may not, and Look must tell.
  bool SurelyUnchanged() const;

 private:
  bool OpenDirectoryOf(const std::string& path);

  Descriptor directory_;
  dev_t directory_device_ = 0;
  ino_t directory_inode_ = 0;
  timespec directory_modified_ = {};
  timespec directory_changed_ = {};
  bool settled_ = false;
  int64_t looked_ms_ = 0;
};

}  // namespace ktx
