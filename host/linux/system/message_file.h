// Message files of the host's own format, read as a stream through a
// buffer of fixed size, so that a file of any size or content costs the
// same small memory.
//
//   ; comment lines come first
//   QLV
//   QLV0002E: The file %1 was not found.
//   QLV0034W: ...
//
// After the comments, a line holds the file's component: three letters
// A-Z. A message starts with a line of the component, four digits, a type
// letter (E error, W warning, I information, H help, P prompt) and ":";
// its text follows one blank after the colon and runs to the next such
// line, line ends included. E and W messages are delivered with the prefix
// "QLVnnnn: ".
#pragma once

#include <string>

#include "host/linux/system/message_writer.h"
#include "host/types.h"

namespace ktx {

enum class MessageSearch {
  kFound,       // the message's text is in the writer
  kMissing,     // the file holds no message of that number
  kUnreadable,  // no file, none that can be read, or none of this format
};

// Reads the message `number` from the file at `linux_path`. Only a regular
// file is opened at all: a device, FIFO or socket by that name is
// kUnreadable, and opening it has none of its effects.

MessageSearch ReadMessage(const std::string& linux_path, ULONG number, MessageWriter* writer);

}  // namespace ktx
