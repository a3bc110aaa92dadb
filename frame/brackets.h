// The two brackets around host calls. Both close on every return path.
#pragma once

#include "host/types.h"

namespace tavin {

// An anchor block for the calling thread: its own when WinInitialize gives
// one (terminated again at the end), else the one the thread already holds.
class AnchorBlockScope {
 public:
  AnchorBlockScope();
  ~AnchorBlockScope();
  AnchorBlockScope(const AnchorBlockScope&) = delete;
  AnchorBlockScope& operator=(const AnchorBlockScope&) = delete;

  HAB Handle() const { return hab_; }

 private:
  HAB hab_;
  bool owning_;
};

// Hard-error prompts off for its extent, switched on again at its end.
class HardErrorSuppression {
 public:
  HardErrorSuppression();
  ~HardErrorSuppression();
  HardErrorSuppression(const HardErrorSuppression&) = delete;
  HardErrorSuppression& operator=(const HardErrorSuppression&) = delete;
};

}  // namespace tavin
