#include "tavin/interpreter_calls.h"

#include <link.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tavin {
namespace {

// The interpreter's executable segments. It is linked into tavin, so it is
// loaded before the first call it makes and never unloaded.
struct CodeRange {
  uintptr_t start = 0;
  uintptr_t end = 0;
};
constexpr int kMaxRanges = 4;
struct InterpreterCode {
  CodeRange ranges[kMaxRanges];
  int count = 0;
};

int CollectRanges(struct dl_phdr_info* info, size_t, void* data) {
  auto* code = static_cast<InterpreterCode*>(data);
  const char* name = info->dlpi_name;
  if (name == nullptr || std::strstr(name, "/libregina.so") == nullptr) return 0;
  for (int i = 0; i < info->dlpi_phnum && code->count < kMaxRanges; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    code->ranges[code->count++] = {start, start + segment.p_memsz};
  }
  return 1;
}

const InterpreterCode& Interpreter() {
  static const InterpreterCode code = [] {
    InterpreterCode found;
    dl_iterate_phdr(CollectRanges, &found);
    return found;
  }();
  return code;
}

}  // namespace

bool CalledByInterpreter(const void* return_address) {
  auto address = reinterpret_cast<uintptr_t>(return_address);
  const InterpreterCode& code = Interpreter();
  for (int i = 0; i < code.count; ++i) {
    if (address >= code.ranges[i].start && address < code.ranges[i].end) return true;
  }
  return false;
}

void* NextDefinition(const char* name) {
  void* next = dlsym(RTLD_NEXT, name);
  // Without the C library's definition nothing can go on.
  if (next == nullptr) std::abort();
  return next;
}

}  // namespace tavin
