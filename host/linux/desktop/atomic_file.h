// Files replaced in one step: written in full under a temporary name in
// the same directory, then renamed over the old one, so that a reader sees
// the old file or the new one and never a part of either.
//
// Every temporary name of the desktop services is ".ktx-entry.PID.XXXXXX",
// PID the writer's process. What a writer killed midway leaves is removed
// the first time this process writes to that directory: entries of the
// caller whose writer is gone (or, named as earlier versions named them,
// ".ktx-entry.XXXXXX", older than any write takes).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace ktx {

enum class ExistingFile { kReplace, kKeep };

// Writes `bytes` to `linux_path` with the permission bits `mode`. With
// kKeep an entry already at the path is left as it is and the answer is
// EEXIST. Answers 0 or an errno value; on failure nothing is left behind.
int WriteFileAtomically(const std::string& linux_path, std::string_view bytes, mode_t mode,
                        ExistingFile existing);

// The permission bits of the file at `linux_path`, or `fallback` when
// there is none.
mode_t ModeOrDefault(const std::string& linux_path, mode_t fallback);

// The mkstemp() template of a temporary name in `directory`, whose
// leftovers are removed first (once per process and directory).
std::string TemporaryTemplate(const std::string& directory);

// Writes all of `bytes` to the descriptor; 0 or an errno value.
int WriteAll(int fd, std::string_view bytes);

// True for the name of a temporary entry whose writer is gone.
bool IsStaleLeftover(const std::string& directory, const std::string& name);

// Removes the stale leftovers of a directory now.
void RemoveLeftovers(const std::string& directory);

// Forgets which directories this process has cleaned (for tests).
void ForgetCleanedFolders();

}  // namespace ktx
