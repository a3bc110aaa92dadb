// The terminal under tavin (console.cpp).
#pragma once

#include <string>

namespace tavin {

// The line for a PULL from the terminal: the rest of one that a stream
// read began, else a new one read and edited by the host. False where
// there is no terminal to read from.
bool ReadProgramLine(std::string* line);

}  // namespace tavin
