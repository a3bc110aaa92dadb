// The profile stores of this process: one SQLite connection per profile
// file, kept across calls (for the user and the system profile, and for
// the few named profiles used last), and the handles PrfOpenProfile gives
// out.
#pragma once

#include <memory>
#include <string>

#include "host/linux/profiles/profile_store.h"
#include "host/types.h"

namespace ktx {

// The store of the profile at the absolute Linux path `path`. A file is
// connected to once per process and the connection reused for as long as
// the path names the same file (device and inode, watched as FileAtPath
// says); a file that was replaced is classified and connected to anew. Null, with `kind` saying
// why, when the path holds no profile of this host (kAbsent, kForeign, kUnreadable); kUnreadable
// also stands for a profile SQLite cannot open.
std::shared_ptr<ProfileStore> StoreForFile(const std::string& path, ProfileFileKind* kind);

// Handles of profiles opened by name, each with whether its open created
// the file. They are never 0 and never one of the predefined handles, and a
// closed one is not given out again while others are open.
HINI AddProfileHandle(std::shared_ptr<ProfileStore> store, bool created);
// The two at once, for a file opened by name again: a handle of the
// store of `path`, or 0 with `kind` saying why, as StoreForFile does.
HINI HandleForFile(const std::string& path, ProfileFileKind* kind);
std::shared_ptr<ProfileStore> StoreOfHandle(HINI hini);
// Forgets the handle, giving back its store; false when it is none.
// `*created_for_nothing` tells whether its open created the file and no
// other handle has that path open, so that the file may go if it is empty.
bool RemoveProfileHandle(HINI hini, std::shared_ptr<ProfileStore>* store,
                         bool* created_for_nothing);

}  // namespace ktx
