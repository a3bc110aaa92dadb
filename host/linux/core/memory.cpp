// DosAllocMem and DosFreeMem take their blocks from malloc, because the
// interpreter releases result blocks with free.
//
// A block of a page or more starts on a page boundary, as the original
// host's blocks (whole pages) do. Reading a file into a buffer that starts
// 16 bytes past a cache line makes the kernel's copy two to three times
// slower on some processors, and where malloc puts a 64 KB block depends on
// what the process did before.
#include <malloc.h>

#include <cstdint>
#include <cstdlib>

#include "host/dos.h"
#include "host/linux/core/fault.h"

namespace {

constexpr size_t kPage = 4096;
// The largest block a thread keeps for its next request.
constexpr size_t kLargestKept = 1 << 20;

// The last page-aligned block a thread gave back, kept for its next request
// of a similar size: functions that take a 64 KB buffer on every call (a
// profile query, a screen read) would otherwise have the C library align
// and split a fresh block each time.
struct KeptBlock {
  void* block = nullptr;
  size_t usable = 0;
  ~KeptBlock() { std::free(block); }
};
thread_local KeptBlock kept;

void* TakeKept(size_t size) {
  if (kept.block == nullptr || kept.usable < size || kept.usable > 2 * size) return nullptr;
  void* block = kept.block;
  kept.block = nullptr;
  return block;
}

}  // namespace

extern "C" APIRET DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag) {
  (void)flag;  // every block is committed, readable and writable
  if (ppb == nullptr || cb == 0) return ERROR_INVALID_PARAMETER;
  if (auto code = ktx::TakeFault("DosAllocMem")) return *code;
  void* block = nullptr;
  if (cb < kPage) {
    block = std::malloc(cb);
  } else {
    size_t size = (size_t{cb} + kPage - 1) / kPage * kPage;
    block = TakeKept(size);
    if (block == nullptr) block = std::aligned_alloc(kPage, size);
  }
  if (block == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  *ppb = block;
  return NO_ERROR;
}

extern "C" APIRET DosFreeMem(PVOID pb) {
  if (auto code = ktx::TakeFault("DosFreeMem")) return *code;
  if (pb == nullptr) return ERROR_INVALID_PARAMETER;
  if (reinterpret_cast<uintptr_t>(pb) % kPage == 0) {
    size_t usable = malloc_usable_size(pb);
    if (usable >= kPage && usable <= kLargestKept) {
      std::free(kept.block);  // the newer one is kept
      kept.block = pb;
      kept.usable = usable;
      return NO_ERROR;
    }
  }
  std::free(pb);
  return NO_ERROR;
}
