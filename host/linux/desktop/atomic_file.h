// Files replaced in one step: written in full under a temporary name in
// the same directory, then renamed over the old one, so that a reader sees
// the old file or the new one and never a part of either.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace ktx {

enum class ExistingFile { kReplace, kKeep };

// Writes `bytes` to `linux_path` with the permission bits `mode`. With
// kKeep an entry already at the path is left as it is and the answer is
// EEXIST. Answers 0 or an errno value; on failure nothing is left behind.
int WriteFileAtomically(const std::string& linux_path, std::string_view bytes,
                        mode_t mode, ExistingFile existing);

// The permission bits of the file at `linux_path`, or `fallback` when
// there is none.
mode_t ModeOrDefault(const std::string& linux_path, mode_t fallback);

}  // namespace ktx
