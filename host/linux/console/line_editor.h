// A line read from the terminal, echoed and edited by the host: the keys
// the old host's line reads knew (Backspace, Delete, Left, Right, Home,
// End, Esc to clear the line, Enter to end it). The echo moves the cursor
// with Backspace only, which every terminal does.
#pragma once

#include <string>
#include <vector>

#include "host/linux/console/key_decoder.h"

namespace ktx {

class LineEditor {
 public:
  // Applies one key, typed as `bytes`; what to write to the terminal is
  // added to `echo`. True when the key ends the line.
  bool Apply(const PcKey& key, const std::string& bytes, std::string* echo);

  // The line as typed, its characters as their bytes.
  std::string Text() const;
  bool Empty() const { return characters_.empty(); }

 private:
  void Tail(size_t from, std::string* echo) const;

  std::vector<std::string> characters_;
  size_t cursor_ = 0;
};

// Reads a line from the terminal with the editor above, keys read ahead
// included; the echo ends with a new line. False (nothing read) where
// there is no terminal to read from. A read cut short by a signal ends the
// line as it stands. The end-of-input key typed on an empty line ends the
// input instead: true, the line empty and `*end_of_input` set.
bool ReadTerminalLine(std::string* line, bool* end_of_input = nullptr);

}  // namespace ktx
