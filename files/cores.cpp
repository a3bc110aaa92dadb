/*
 * Asks the host for its processor count and turns a failed or zero answer into 1.
 */
#include "files/cores.h"

#include "host/dos.h"

namespace tavin {

ULONG UsableCores() {
  ULONG cores = 1;
  if (DosQuerySysInfo(QSV_NUMPROCESSORS, QSV_NUMPROCESSORS, &cores, sizeof cores) != NO_ERROR ||
      cores == 0) {
    return 1;
  }
  return cores;
}

}  // namespace tavin
