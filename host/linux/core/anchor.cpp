// WinInitialize, WinQueryAnchorBlock and WinTerminate.
//
// Each thread has at most one anchor block. Values are never reused within
// a process, so a block that another thread holds, or one that was
// terminated, is always recognised as not the caller's.
#include <atomic>

#include "host/linux/core/anchor.h"
#include "host/linux/core/fault.h"
#include "host/win.h"

namespace {
thread_local HAB thread_anchor_block = 0;
std::atomic<HAB> last_anchor_block{0};
}  // namespace

namespace ktx {
bool IsCallersAnchorBlock(HAB hab) { return hab != 0 && hab == thread_anchor_block; }
bool ThreadHasAnchorBlock() { return thread_anchor_block != 0; }
}  // namespace ktx

extern "C" HAB WinInitialize(ULONG flOptions) {
  (void)flOptions;
  if (ktx::TakeFault("WinInitialize")) return 0;
  if (thread_anchor_block != 0) return 0;  // this thread has one already
  HAB hab = last_anchor_block.fetch_add(1) + 1;
  if (hab == 0) hab = last_anchor_block.fetch_add(1) + 1;  // after wrap-around
  thread_anchor_block = hab;
  return hab;
}

extern "C" HAB WinQueryAnchorBlock(HWND hwnd) {
  (void)hwnd;  // every window of this host belongs to the calling thread
  if (ktx::TakeFault("WinQueryAnchorBlock")) return 0;
  return thread_anchor_block;
}

extern "C" BOOL WinTerminate(HAB hab) {
  if (ktx::TakeFault("WinTerminate")) return 0;
  if (!ktx::IsCallersAnchorBlock(hab)) return 0;
  thread_anchor_block = 0;
  return 1;
}
