// tavin PROGRAM [ARGUMENTS]: a REXX program run by the interpreter on the
// KTX host, the way the original host ran it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tavin/interpreter_calls.h"
#include "tavin/program_file.h"
#include "tavin/registration.h"
#include "tavin/run.h"

namespace {

constexpr const char* kUsage =
    "usage: tavin PROGRAM [ARGUMENTS]\n"
    "       tavin --version\n"
    "Runs the REXX program PROGRAM (found as PROGRAM, PROGRAM.cmd or PROGRAM.rexx,\n"
    "in the current directory and then along PATH) with the TAVINLIB functions\n"
    "registered and host names understood by the interpreter's file functions.\n";

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string first = argv[1];
  if (first == "--version") {
    std::printf("tavin %s\n", TAVIN_VERSION);
    return 0;
  }
  if (first == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string path = tavin::FindProgram(first);
  if (path.empty()) {
    std::fprintf(stderr, "tavin: %s: program not found\n", argv[1]);
    return 2;
  }
  std::string text;
  if (!tavin::ReadProgramText(path, &text)) {
    std::fprintf(stderr, "tavin: %s: %s\n", path.c_str(), std::strerror(errno));
    return 2;
  }
  // A program without a clause does nothing, as under the interpreter's
  // own command (which reads it from its file).
  if (!tavin::HasClause(text)) return 0;
  // Found now, before the interpreter's first call needs it.
  tavin::CalledByInterpreter(nullptr);
  tavin::RegisterLibraryFunctions();
  return tavin::RunProgram(path, text, argc - 2, argv + 2);
}

}  // namespace

int main(int argc, char** argv) {
  // Only memory for the program's name or text can run out before the
  // interpreter has it.
  try {
    return Run(argc, argv);
  } catch (...) {
    std::fputs("tavin: out of memory\n", stderr);
    return 2;
  }
}
