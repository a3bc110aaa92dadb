// The characters of code page 437, the PC's own, for the bytes a program
// writes to a terminal that reads UTF-8.
#pragma once

#include <cstddef>

namespace ktx {

// The UTF-8 form of a byte's character in code page 437 (bytes below 0x80
// are ASCII and stay as they are) in `out`, which needs 3 bytes; answers
// how many bytes it wrote.
size_t Cp437ToUtf8(unsigned char byte, char* out);

// Whether the locale the process runs in reads UTF-8: the first of
// LC_ALL, LC_CTYPE and LANG that is set names it. The locale is read from
// the environment, never set, so the interpreter's own stays as it is.
bool LocaleIsUtf8();

}  // namespace ktx
