/*
 * Ties host state to a scope: constructors open it, destructors close it.
 */
#include "frame/brackets.h"

#include "host/dos.h"
#include "host/win.h"

namespace tavin {

AnchorBlockScope::AnchorBlockScope() : hab_(WinInitialize(0)), owning_(true) {
  if (hab_ == 0) {
    hab_ = WinQueryAnchorBlock(HWND_DESKTOP);
    owning_ = false;
  }
}

AnchorBlockScope::~AnchorBlockScope() {
  // A block the thread already held stays alive for its other users.
  if (owning_) WinTerminate(hab_);
}

HardErrorSuppression::HardErrorSuppression() { DosError(FERR_DISABLEHARDERR); }

HardErrorSuppression::~HardErrorSuppression() { DosError(FERR_ENABLEHARDERR); }

}  // namespace tavin
