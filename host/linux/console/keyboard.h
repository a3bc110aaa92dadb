// Reading keys from the terminal, for the keyboard service and the line
// editor.
#pragma once

#include <string>

#include "host/linux/console/key_decoder.h"
#include "host/linux/console/terminal.h"
#include "host/types.h"

namespace ktx {

// The next key from the terminal (the keys read ahead first), decoded;
// `got` false when none came without waiting. The terminal is in raw mode
// and InputLock is held. `bytes`, where given, gets the bytes the key was
// typed as. A non-zero code when the read failed or was interrupted.
APIRET ReadTerminalKey(const Terminal& terminal, bool wait, bool enter_is_line_feed, PcKey* key,
                       bool* got, std::string* bytes);

}  // namespace ktx
