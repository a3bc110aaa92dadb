#include "host/linux/desktop/desktop_service.h"

namespace ktx {

std::mutex& DesktopLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace ktx
