// Running the program with the interpreter.
#pragma once

#include <string>

namespace tavin {

// Runs the program `text`, read from `path`, with `arguments` (the words
// after the program's name, joined by blanks as the interpreter's own
// command joins them; none at all when there are no words). Answers the
// exit status as the interpreter's command gives it: the program's result
// modulo 256 when it is a whole number of at most 2147483647 in
// magnitude, 0 for any other result, and 256 minus the error number for
// a program ended by an error.
int RunProgram(const std::string& path, const std::string& text, int argc, char** argv);

}  // namespace tavin
