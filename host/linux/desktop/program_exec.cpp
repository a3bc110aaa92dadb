/*
 * Sorts out whether a text is a path or a bare command and builds the command line from it.
 * ExecValue takes the program in the form ProgramOfExeName returns, and looks into the program's
 * file to choose between running it directly and through the interpreter, so its answer depends on
 * the disk and PATH at the time of the call.
 */
#include "host/linux/desktop/program_exec.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/linux/desktop/command_line.h"
#include "host/linux/desktop/desktop_entry.h"
#include "host/linux/desktop/object_paths.h"

namespace ktx {
namespace {

// REXX programs run on the KTX host through its own command.
constexpr const char* kInterpreter = "tavin";

bool IsHostOrLinuxName(const std::string& text) {
  // A colon in second place is enough: "C:EDIT.EXE" counts as a path without any separator.
  return text.find_first_of("/\\") != std::string::npos || (text.size() >= 2 && text[1] == ':');
}

// The file a command name runs, found along PATH.
std::optional<std::string> FileOfCommand(const std::string& command) {
  const char* path = std::getenv("PATH");
  std::string_view list = path == nullptr ? "" : path;
  while (!list.empty()) {
    size_t end = list.find(':');
    std::string directory(list.substr(0, end));
    // Empty PATH entries are skipped, not taken as the current directory.
    if (!directory.empty() && EntryExists(directory + "/" + command)) {
      return directory + "/" + command;
    }
    // npos + 1 wraps to 0, so without this the last entry would be searched forever.
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return std::nullopt;
}

bool IsRexxProgram(const std::string& program) {
  std::optional<std::string> file =
      program[0] == '/' ? std::optional<std::string>(program) : FileOfCommand(program);
  std::string start;
  if (!file || IsDirectory(*file)) return false;
  // Only the first two bytes count; a longer file reads past the limit.
  ReadWholeFile(*file, 2, &start);
  // A file shorter than two bytes compares unequal here.
  return start.compare(0, 2, "/*") == 0;
}

}  // namespace

std::optional<std::string> ProgramOfExeName(const std::string& exe_name) {
  if (!IsHostOrLinuxName(exe_name)) return exe_name;
  return LinuxPathOf(exe_name);
}

std::optional<std::string> ExecValue(const std::string& program, const std::string& parameters) {
  if (program.empty()) return std::nullopt;
  std::vector<std::string> arguments = SplitParameters(parameters);
  if (IsRexxProgram(program)) {
    arguments.insert(arguments.begin(), program);
    return ExecCommandLine(kInterpreter, arguments);
  }
  // Checked only after the REXX case, where the program is merely an argument and may hold "=".
  if (program.find('=') != std::string::npos) return std::nullopt;
  return ExecCommandLine(program, arguments);
}

}  // namespace ktx
