// Built as a module named libtavinlib.so in a directory of its own, for
// check-suppressions.sh: the calls whose reports valgrind.supp must hold
// back or let through.
#include <cstddef>
#include <cstring>

// A copy and then a move down in a buffer of known size, as the console's
// reading of a position report did: __memcpy_chk, then __memmove_chk.
extern "C" int ProbeMoveDown(size_t by) {
  char bytes[64];
  char copy[64];
  for (int i = 0; i < 64; ++i) bytes[i] = static_cast<char>(i);
  std::memcpy(copy, bytes, sizeof bytes - by);
  std::memmove(bytes, bytes + by, sizeof bytes - by);
  return bytes[0] + copy[1];
}

// A real fault: a memcpy whose source and destination overlap.
extern "C" int ProbeOverlappingCopy(size_t by) {
  char bytes[64];
  for (int i = 0; i < 64; ++i) bytes[i] = static_cast<char>(i);
  std::memcpy(bytes, bytes + by, sizeof bytes - by);
  return bytes[0];
}
