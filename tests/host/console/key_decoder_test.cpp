// The key decoder: what each terminal type sends for a key, and the PC
// code it becomes. Sequences come from the terminfo entries installed with
// ncurses and from the forms terminals send whatever their entry lists.
#include "host/linux/console/key_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using ktx::DecodedKey;
using ktx::KeyDecoder;

struct KeyCase {
  const char* term;
  const char* sent;
  int character;
  int scan;
  bool extended;
  size_t used;  // 0: the whole sequence
};

// Cases print as the terminal type and the bytes sent.
void PrintTo(const KeyCase& c, std::ostream* out) {
  *out << c.term << " ";
  for (const char* p = c.sent; *p != '\0'; ++p) {
    unsigned char b = static_cast<unsigned char>(*p);
    if (b >= 0x21 && b < 0x7F) {
      *out << *p;
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      *out << "\\x" << kHex[b >> 4] << kHex[b & 15];
    }
  }
}

DecodedKey DecodeAll(const KeyDecoder& decoder, const std::string& bytes) {
  auto p = reinterpret_cast<const unsigned char*>(bytes.data());
  DecodedKey key = decoder.Decode(p, bytes.size(), false);
  // A sequence that may go on is decoded as it stands once no more came.
  if (key.need_more) key = decoder.Decode(p, bytes.size(), true);
  return key;
}

class KeyDecoderTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoderTable, Decodes) {
  const KeyCase& c = GetParam();
  KeyDecoder decoder(c.term);
  DecodedKey key = DecodeAll(decoder, c.sent);
  EXPECT_FALSE(key.need_more);
  EXPECT_EQ(key.key.character, c.character);
  EXPECT_EQ(key.key.scan, c.scan);
  EXPECT_EQ(key.key.extended, c.extended);
  EXPECT_EQ(key.used, c.used != 0 ? c.used : std::string(c.sent).size());
}

constexpr int E0 = 0xE0;

const KeyCase kCases[] = {
    // xterm: cursor keys in both cursor modes, modifiers as parameters.
    {"xterm-256color", "\x1b[A", E0, 0x48, true, 0},
    {"xterm-256color", "\x1bOA", E0, 0x48, true, 0},
    {"xterm-256color", "\x1b[B", E0, 0x50, true, 0},
    {"xterm-256color", "\x1b[D", E0, 0x4B, true, 0},
    {"xterm-256color", "\x1bOC", E0, 0x4D, true, 0},
    {"xterm-256color", "\x1b[H", E0, 0x47, true, 0},
    {"xterm-256color", "\x1bOF", E0, 0x4F, true, 0},
    {"xterm-256color", "\x1b[5~", E0, 0x49, true, 0},
    {"xterm-256color", "\x1b[6~", E0, 0x51, true, 0},
    {"xterm-256color", "\x1b[2~", E0, 0x52, true, 0},
    {"xterm-256color", "\x1b[3~", E0, 0x53, true, 0},
    {"xterm-256color", "\x1b[1;5D", E0, 0x73, true, 0},
    {"xterm-256color", "\x1b[1;5C", E0, 0x74, true, 0},
    {"xterm-256color", "\x1b[1;2A", E0, 0x48, true, 0},
    {"xterm-256color", "\x1b[1;3A", 0x00, 0x98, true, 0},
    {"xterm-256color", "\x1b[3;5~", E0, 0x93, true, 0},
    {"xterm-256color", "\x1bOP", 0x00, 0x3B, true, 0},
    {"xterm-256color", "\x1b[15~", 0x00, 0x3F, true, 0},
    {"xterm-256color", "\x1b[21~", 0x00, 0x44, true, 0},
    {"xterm-256color", "\x1b[23~", 0x00, 0x85, true, 0},
    {"xterm-256color", "\x1b[24~", 0x00, 0x86, true, 0},
    {"xterm-256color", "\x1b[1;2P", 0x00, 0x54, true, 0},
    {"xterm-256color", "\x1b[24;5~", 0x00, 0x8A, true, 0},
    {"xterm-256color", "\x1b[15;3~", 0x00, 0x6C, true, 0},
    {"xterm-256color", "\x1b[Z", 0x00, 0x0F, true, 0},
    {"xterm-256color", "\x1bOM", 0x0D, 0xE0, false, 0},
    // tmux: Home and End as the VT220 keys, F1 by SS3.
    {"tmux-256color", "\x1b[1~", E0, 0x47, true, 0},
    {"tmux-256color", "\x1b[4~", E0, 0x4F, true, 0},
    {"tmux-256color", "\x1bOP", 0x00, 0x3B, true, 0},
    {"tmux-256color", "\x1b[24~", 0x00, 0x86, true, 0},
    {"tmux-256color", "\x1b[1;5A", E0, 0x8D, true, 0},
    {"tmux-256color", "\x1b[6;3~", 0x00, 0xA1, true, 0},
    // The Linux console: F1 to F5 by ESC [ [.
    {"linux", "\x1b[[A", 0x00, 0x3B, true, 0},
    {"linux", "\x1b[[E", 0x00, 0x3F, true, 0},
    {"linux", "\x1b[17~", 0x00, 0x40, true, 0},
    {"linux", "\x1b[A", E0, 0x48, true, 0},
    {"linux", "\x1b[1~", E0, 0x47, true, 0},
    {"linux", "\x1b[G", 0x1B, 0x01, false, 1},  // the keypad's 5: byte by byte
    // vt100: PF1-PF4 are F1-F4; Backspace is ^H.
    {"vt100", "\x1bOP", 0x00, 0x3B, true, 0},
    {"vt100", "\x1bOS", 0x00, 0x3E, true, 0},
    {"vt100", "\x1bOD", E0, 0x4B, true, 0},
    {"vt100", "\x08", 0x08, 0x0E, false, 0},
    // Single bytes, whatever the terminal.
    {"xterm-256color", "\x7f", 0x08, 0x0E, false, 0},
    {"xterm-256color", "\r", 0x0D, 0x1C, false, 0},
    {"xterm-256color", "\t", 0x09, 0x0F, false, 0},
    {"xterm-256color", "a", 'a', 0x1E, false, 0},
    {"xterm-256color", "Z", 'Z', 0x2C, false, 0},
    {"xterm-256color", "\x03", 0x03, 0x2E, false, 0},
    {"xterm-256color", "\xe9", 0xE9, 0x00, false, 0},
    // Escape alone once nothing followed; Alt as an Escape before a key.
    {"xterm-256color", "\x1b", 0x1B, 0x01, false, 0},
    {"xterm-256color", "\x1b" "a", 0x00, 0x1E, true, 0},
    {"xterm-256color", "\x1bX", 0x00, 0x2D, true, 0},
    {"xterm-256color", "\x1b" "1", 0x00, 0x78, true, 0},
    {"xterm-256color", "\x1b" "0", 0x00, 0x81, true, 0},
    {"xterm-256color", "\x1b\x7f", 0x00, 0x0E, true, 0},
    {"xterm-256color", "\x1b[", 0x00, 0x1A, true, 0},  // Alt+[ alone
    {"xterm-256color", "\x1bO", 0x00, 0x18, true, 0},  // Alt+O alone
    // Two Escapes are two keys; sequences no key sends go byte by byte.
    {"xterm-256color", "\x1b\x1b", 0x1B, 0x01, false, 1},
    {"xterm-256color", "\x1b[200~", 0x1B, 0x01, false, 1},
    {"xterm-256color", "\x1b[?1;2c", 0x1B, 0x01, false, 1},
    {"xterm-256color", "\x1b ", 0x1B, 0x01, false, 1},
    // A key followed by the next one: only the first is taken.
    {"xterm-256color", "\x1b[Ab", E0, 0x48, true, 3},
    {"xterm-256color", "ab", 'a', 0x1E, false, 1},
    // A type without a terminfo entry still knows the common forms.
    {"no-such-terminal", "\x1b[A", E0, 0x48, true, 0},
    {"no-such-terminal", "\x1bOQ", 0x00, 0x3C, true, 0},
};

INSTANTIATE_TEST_SUITE_P(Terminals, KeyDecoderTable, ::testing::ValuesIn(kCases));

// The bytes of a sequence as they arrive: each prefix asks for more, and
// the key is only decided once the sequence is whole.
TEST(KeyDecoder, WaitsForTheRestOfASequence) {
  for (const char* term : {"xterm-256color", "tmux-256color", "linux", "vt100"}) {
    KeyDecoder decoder(term);
    for (std::string whole : {"\x1b[1;5A", "\x1b[24~", "\x1bOP"}) {
      for (size_t n = 1; n < whole.size(); ++n) {
        auto p = reinterpret_cast<const unsigned char*>(whole.data());
        EXPECT_TRUE(decoder.Decode(p, n, false).need_more) << term << " " << n;
      }
    }
    auto p = reinterpret_cast<const unsigned char*>("\x1b[[A");
    EXPECT_FALSE(decoder.Decode(p, 4, false).need_more) << term;
  }
}

}  // namespace
