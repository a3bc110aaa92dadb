// The floor under SysFileSearch with many matching lines: the interpreter's
// own cost of taking them as stem elements and of the program's loop that
// writes them out, with nothing searched. The lines (grep's output for the
// same search) are read into memory first; then a REXX program calls one
// function, which sets FOUND.1 ... FOUND.n and FOUND.0 through the
// variable pool, one request per variable and with the same request
// SysFileSearch makes, and then writes every element with `say`, as the
// search benchmark's program does.
//
// usage: pool_floor LINES_FILE [BATCH] > OUTPUT
// With BATCH, the elements are set BATCH at a time, that many requests
// chained in one call of the pool.
// prints on standard error: "pool SECONDS" (the variable pool alone) and
// "program SECONDS" (the whole REXX program: the pool and the loop)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/rexx.h"

// The two calls of the interpreter's interface a program that runs REXX
// itself needs, besides those the library uses.
extern "C" {
unsigned long RexxRegisterFunctionExe(const char* name, RexxFunctionHandler* handler);
unsigned long RexxStart(long argc, PRXSTRING argv, const char* name, PRXSTRING instore,
                        const char* environment, long call_type, void* exits, short* return_code,
                        PRXSTRING result);
}

namespace {

std::vector<std::string> lines;
double pool_seconds = 0;

bool Set(const std::string& name, const char* value, size_t length) {
  SHVBLOCK request{};
  request.shvname = {name.size(), const_cast<char*>(name.data())};
  request.shvnamelen = name.size();
  request.shvvalue = {length, const_cast<char*>(value)};
  request.shvvaluelen = length;
  request.shvcode = RXSHV_SET;  // as the library's stems are set
  return RexxVariablePool(&request) != RXSHV_BADN;
}

// Sets the elements `batch` at a time, the requests chained in one call.
bool SetBatched(size_t batch) {
  std::vector<SHVBLOCK> requests(batch);
  std::vector<std::string> names(batch);
  for (size_t i = 0; i < lines.size(); i += batch) {
    size_t n = lines.size() - i < batch ? lines.size() - i : batch;
    for (size_t k = 0; k < n; ++k) {
      names[k] = "FOUND." + std::to_string(i + k + 1);
      SHVBLOCK& request = requests[k];
      request = SHVBLOCK{};
      request.shvnext = k + 1 < n ? &requests[k + 1] : nullptr;
      request.shvname = {names[k].size(), const_cast<char*>(names[k].data())};
      request.shvnamelen = names[k].size();
      request.shvvalue = {lines[i + k].size(), const_cast<char*>(lines[i + k].data())};
      request.shvvaluelen = lines[i + k].size();
      request.shvcode = RXSHV_SET;
    }
    if (RexxVariablePool(requests.data()) & RXSHV_BADN) return false;
  }
  return true;
}

size_t batch_size = 1;

unsigned long SetAll(const char*, unsigned long, RXSTRING*, const char*, RXSTRING* result) {
  auto start = std::chrono::steady_clock::now();
  if (batch_size > 1) {
    if (!SetBatched(batch_size)) return 40;
  } else {
    std::string name = "FOUND.";
    for (size_t i = 0; i < lines.size(); ++i) {
      name.resize(6);
      name += std::to_string(i + 1);
      if (!Set(name, lines[i].data(), lines[i].size())) return 40;
    }
  }
  const std::string count = std::to_string(lines.size());
  Set("FOUND.0", count.data(), count.size());
  pool_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result->strlength = 0;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) batch_size = std::stoul(argv[2]);
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s LINES_FILE\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
  RexxRegisterFunctionExe("SETALL", SetAll);
  char program[] = "call SetAll\ndo i = 1 to found.0\n  say found.i\nend\n";
  RXSTRING instore[2] = {{std::strlen(program), program}, {0, nullptr}};
  short return_code = 0;
  char buffer[256];
  RXSTRING result = {sizeof buffer, buffer};
  auto start = std::chrono::steady_clock::now();
  if (RexxStart(0, nullptr, "pool_floor", instore, "SYSTEM", 0, nullptr, &return_code, &result) !=
      0) {
    std::fprintf(stderr, "the interpreter could not run the program\n");
    return 1;
  }
  std::fflush(stdout);
  const double program_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "pool %.6f\nprogram %.6f\n", pool_seconds, program_seconds);
  return 0;
}
