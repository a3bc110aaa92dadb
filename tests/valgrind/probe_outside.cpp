// The memmove that valgrind 3.19 misreports, in a program of its own
// outside the library's module: the suppression must not hold it back.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  size_t by = static_cast<size_t>(std::atoi(argc > 1 ? argv[1] : "3"));
  char bytes[64];
  char copy[64];
  for (int i = 0; i < 64; ++i) bytes[i] = static_cast<char>(i);
  std::memcpy(copy, bytes, sizeof bytes - by);
  std::memmove(bytes, bytes + by, sizeof bytes - by);
  std::printf("%d\n", bytes[0] + copy[1]);
  return 0;
}
