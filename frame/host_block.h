// A block from DosAllocMem for the length of one call, freed on every
// return path.
#pragma once

#include "host/dos.h"

namespace tavin {

class HostBlock {
 public:
  HostBlock() = default;
  ~HostBlock() { Free(); }
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;

  bool Allocate(ULONG size) {
    return DosAllocMem(&block_, size, PAG_COMMIT | PAG_WRITE) == NO_ERROR;
  }
  void Free() {
    if (block_ != nullptr) DosFreeMem(block_);
    block_ = nullptr;
  }
  char* Bytes() const { return static_cast<char*>(block_); }

 private:
  void* block_ = nullptr;
};

}  // namespace tavin
