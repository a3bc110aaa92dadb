// The command line of a program object: the program its EXENAME names and
// the arguments its PARAMETERS give, as an Exec value.
#pragma once

#include <optional>
#include <string>

namespace ktx {

// The program as Exec names it: a host name or Linux path (the text holds
// a separator or a drive) as its Linux path, any other text as a command
// that is looked up on PATH when it runs. None for a host name that does
// not resolve.
std::optional<std::string> ProgramOfExeName(const std::string& exe_name);

// The Exec value for the program and the parameters. A REXX program, a
// file whose first bytes are "/*" as the original host's scripts begin,
// runs through the interpreter: "tavin PATH ...". None when the program
// cannot be named in Exec (it holds "=", or is empty).
std::optional<std::string> ExecValue(const std::string& program, const std::string& parameters);

}  // namespace ktx
