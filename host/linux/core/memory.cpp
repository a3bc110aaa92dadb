// DosAllocMem and DosFreeMem take their blocks from malloc, because the
// interpreter releases result blocks with free.
#include <cstdlib>

#include "host/dos.h"
#include "host/linux/core/fault.h"

extern "C" APIRET DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag) {
  (void)flag;  // every block is committed, readable and writable
  if (ppb == nullptr || cb == 0) return ERROR_INVALID_PARAMETER;
  if (auto code = ktx::TakeFault("DosAllocMem")) return *code;
  void* block = std::malloc(cb);
  if (block == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  *ppb = block;
  return NO_ERROR;
}

extern "C" APIRET DosFreeMem(PVOID pb) {
  if (auto code = ktx::TakeFault("DosFreeMem")) return *code;
  if (pb == nullptr) return ERROR_INVALID_PARAMETER;
  std::free(pb);
  return NO_ERROR;
}
