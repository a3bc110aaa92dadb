// Anchor blocks of the window system, one per thread.
#pragma once

#include "host/types.h"

namespace ktx {

// True when `hab` is the anchor block of the calling thread; profile and
// desktop services refuse any other.
bool IsCallersAnchorBlock(HAB hab);

// True when the calling thread holds an anchor block at all.
bool ThreadHasAnchorBlock();

}  // namespace ktx
