// Hard-error state of the calling thread, as DosError last set it.
#pragma once

namespace ktx {

// True while the thread has hard-error prompts switched off. Linux never
// prompts, so the state is only recorded; tests read it back.
bool HardErrorsSuppressed();

}  // namespace ktx
