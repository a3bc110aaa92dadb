// The host clock. KTX_CLOCK fixes the time DosGetDateTime reports, so that
// tests can see what a function does at a given moment:
//
//   KTX_CLOCK="12:34:56.78"             that time of day, today's date
//   KTX_CLOCK="2026-12-22 12:34:56.78"  that date and time
//
// The hundredths may be left out. The setting is read on every call; a
// malformed one is passed over and the real clock is used.
#pragma once

#include <optional>

#include "host/types.h"

namespace ktx {

// The fixed time of a KTX_CLOCK text, or nothing when the text is
// malformed.
std::optional<DATETIME> ParseClockSetting(const char* setting);

}  // namespace ktx
