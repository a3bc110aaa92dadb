// The characters of code page 437, the PC's own, for the bytes a program
// writes to a terminal that reads UTF-8, and back for what is typed and
// what the screen shows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ktx {

// The UTF-8 form of a byte's character in code page 437 (bytes below 0x80
// are ASCII and stay as they are) in `out`, which needs 3 bytes; answers
// how many bytes it wrote.
size_t Cp437ToUtf8(unsigned char byte, char* out);

// The character the PC shows for a control byte (0x00 to 0x1F and 0x7F):
// 0x1B is a left arrow, 0x01 a smiling face, 0x00 a blank.
uint32_t Cp437GlyphOfControl(unsigned char byte);

// The code page 437 byte of a character, or -1 where the code page lacks
// it. ASCII is itself; with `controls`, the glyphs of the control bytes
// count too (a left arrow is 0x1B), as on a PC screen.
int Cp437ByteOf(uint32_t character, bool controls);

// The UTF-8 form of `character` in `out` (4 bytes); answers the length.
size_t Utf8Of(uint32_t character, char* out);

// How one UTF-8 character at the start of `bytes` reads.
struct Utf8Reading {
  enum Status { Complete, Incomplete, Malformed } status;
  uint32_t character;  // when Complete
  size_t length;       // bytes taken: the character's, or 1 when Malformed
};
Utf8Reading ReadUtf8(const unsigned char* bytes, size_t count);

// Whether the locale the process runs in reads UTF-8: the first of
// LC_ALL, LC_CTYPE and LANG that is set names it. The locale is read from
// the environment, never set, so the interpreter's own stays as it is.
bool LocaleIsUtf8();

}  // namespace ktx
