// The cores the process may run on, for the functions that spread their
// work over threads of their own.
#pragma once

#include "host/types.h"

namespace tavin {

// The cores the host says the process may use (QSV_NUMPROCESSORS); 1 when
// it cannot tell.
ULONG UsableCores();

}  // namespace tavin
