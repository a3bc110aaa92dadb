#include "tavin/interpreter_calls.h"

#include <link.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tavin {
namespace {

// The interpreter's segments: its code, and everything of it that is
// never written (its code and its constants). It is linked into tavin, so
// it is loaded before the first call it makes and never unloaded.
struct Range {
  uintptr_t start = 0;
  uintptr_t end = 0;
};
constexpr int kMaxRanges = 8;
struct Ranges {
  Range ranges[kMaxRanges];
  int count = 0;

  void Add(uintptr_t start, uintptr_t size) {
    if (count < kMaxRanges) ranges[count++] = {start, start + size};
  }
  bool Hold(const void* pointer) const {
    auto address = reinterpret_cast<uintptr_t>(pointer);
    for (int i = 0; i < count; ++i) {
      if (address >= ranges[i].start && address < ranges[i].end) return true;
    }
    return false;
  }
};
struct InterpreterImage {
  Ranges code;
  Ranges read_only;
};

int CollectRanges(struct dl_phdr_info* info, size_t, void* data) {
  auto* image = static_cast<InterpreterImage*>(data);
  const char* name = info->dlpi_name;
  if (name == nullptr || std::strstr(name, "/libregina.so") == nullptr) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if ((segment.p_flags & PF_X) != 0) image->code.Add(start, segment.p_memsz);
    if ((segment.p_flags & PF_W) == 0) image->read_only.Add(start, segment.p_memsz);
  }
  return 1;
}

const InterpreterImage& Interpreter() {
  static const InterpreterImage image = [] {
    InterpreterImage found;
    dl_iterate_phdr(CollectRanges, &found);
    return found;
  }();
  return image;
}

}  // namespace

bool CalledByInterpreter(const void* return_address) {
  return Interpreter().code.Hold(return_address);
}

bool InterpreterConstant(const void* pointer) { return Interpreter().read_only.Hold(pointer); }

void* NextDefinition(const char* name) {
  void* next = dlsym(RTLD_NEXT, name);
  // Without the C library's definition nothing can go on.
  if (next == nullptr) std::abort();
  return next;
}

}  // namespace tavin
