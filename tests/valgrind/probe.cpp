// probe move | copy: one call of the probe module. move: the memmove
// that valgrind 3.19 misreports; copy: a real overlapping memcpy. This
// program calls no checking copy itself: where it does, valgrind binds
// the shared code to the other name, and neither report shows.
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int ProbeMoveDown(size_t by);
extern "C" int ProbeOverlappingCopy(size_t by);

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  size_t by = static_cast<size_t>(std::atoi(argc > 2 ? argv[2] : "3"));
  int answer = std::strcmp(argv[1], "move") == 0 ? ProbeMoveDown(by) : ProbeOverlappingCopy(by);
  std::printf("%d\n", answer);
  return 0;
}
