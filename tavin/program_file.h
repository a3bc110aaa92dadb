// Finding the program to run, and its text as the interpreter gets it.
#pragma once

#include <string>

namespace tavin {

// The program `name` stands for, found as the original host's command line
// found one: `name`, then `name.cmd`, then `name.rexx`, each component by
// the host's case rule; a name without a directory is looked for in the
// current directory and then along PATH. The absolute path of the file, or
// empty when there is none.
std::string FindProgram(const std::string& name);

// The program's text: the file's bytes, without a Ctrl-Z (0x1A) that ends
// them, which the original host's editors wrote. False when the file
// cannot be read (errno set).
bool ReadProgramText(const std::string& path, std::string* text);

// False when `text` holds no clause at all: only blanks (tab, line end,
// form feed and vertical tab among them), semicolons, complete comments,
// commas that continue a line, and a first line that starts "#!". The
// interpreter cannot run such a text from storage; its own command runs
// such a file as doing nothing. Anything else, an unterminated comment
// included, counts as a clause, so that the interpreter reads it.
bool HasClause(const std::string& text);

}  // namespace tavin
