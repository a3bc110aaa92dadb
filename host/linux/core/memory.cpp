// DosAllocMem and DosFreeMem take their blocks from malloc, because the
// interpreter releases result blocks with free.
//
// A block of a page or more starts on a page boundary, as the original
// host's blocks (whole pages) do. Reading a file into a buffer that starts
// 16 bytes past a cache line makes the kernel's copy two to three times
// slower on some processors, and where malloc puts a 64 KB block depends on
// what the process did before.
#include <cstdlib>

#include "host/dos.h"
#include "host/linux/core/fault.h"

extern "C" APIRET DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag) {
  (void)flag;  // every block is committed, readable and writable
  if (ppb == nullptr || cb == 0) return ERROR_INVALID_PARAMETER;
  if (auto code = ktx::TakeFault("DosAllocMem")) return *code;
  constexpr size_t kPage = 4096;
  void* block = cb < kPage ? std::malloc(cb)
                           : std::aligned_alloc(kPage, (size_t{cb} + kPage - 1) / kPage * kPage);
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
