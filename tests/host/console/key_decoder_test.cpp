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

// A character of kNoKey: a whole sequence that gives no key.
constexpr int kNoKey = -1;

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
  // Ctrl-@ sends a zero byte, which ends a C string.
  std::string sent = c.sent[0] == '\0' ? std::string(1, '\0') : std::string(c.sent);
  DecodedKey key = DecodeAll(decoder, sent);
  EXPECT_FALSE(key.need_more);
  EXPECT_EQ(key.used, c.used != 0 ? c.used : sent.size());
  EXPECT_EQ(key.none, c.character == kNoKey);
  if (c.character == kNoKey) return;
  EXPECT_EQ(key.key.character, c.character);
  EXPECT_EQ(key.key.scan, c.scan);
  EXPECT_EQ(key.key.extended, c.extended);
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
    {"linux", "\x1b[G", kNoKey, 0, false, 0},  // the keypad's 5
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
    {"xterm-256color",
     "\x1b"
     "a",
     0x00, 0x1E, true, 0},
    {"xterm-256color", "\x1bX", 0x00, 0x2D, true, 0},
    {"xterm-256color",
     "\x1b"
     "1",
     0x00, 0x78, true, 0},
    {"xterm-256color",
     "\x1b"
     "0",
     0x00, 0x81, true, 0},
    {"xterm-256color", "\x1b\x7f", 0x00, 0x0E, true, 0},
    {"xterm-256color", "\x1b[", 0x00, 0x1A, true, 0},  // Alt+[ alone
    {"xterm-256color", "\x1bO", 0x00, 0x18, true, 0},  // Alt+O alone
    // Two Escapes are two keys; bytes that are no sequence go one by one.
    {"xterm-256color", "\x1b\x1b", 0x1B, 0x01, false, 1},
    {"xterm-256color", "\x1b ", 0x1B, 0x01, false, 1},
    {"xterm-256color", "\x1b[\x01", 0x00, 0x1A, true, 2},
    // A whole sequence that names no key is read to its end and gives
    // none: paste markers, focus events, keypad 5, answers, mouse reports.
    {"xterm-256color", "\x1b[200~", kNoKey, 0, false, 0},
    {"xterm-256color", "\x1b[201~", kNoKey, 0, false, 0},
    {"xterm-256color", "\x1b[200~x", kNoKey, 0, false, 6},
    {"xterm-256color", "\x1b[I", kNoKey, 0, false, 0},
    {"xterm-256color", "\x1b[O", kNoKey, 0, false, 0},
    {"xterm-256color", "\x1b[E", kNoKey, 0, false, 0},
    {"xterm-256color", "\x1bOE", kNoKey, 0, false, 0},
    {"xterm-256color", "\x1bOp", kNoKey, 0, false, 0},
    {"xterm-256color", "\x1b[?1;2c", kNoKey, 0, false, 0},
    {"xterm-256color", "\x1b[<0;12;5M", kNoKey, 0, false, 0},
    {"xterm-256color", "\x1b[1 q", kNoKey, 0, false, 0},
    {"xterm-256color", "\x1b[99~", kNoKey, 0, false, 0},
    {"xterm-256color", "\x1b[5;6R", kNoKey, 0, false, 0},
    {"linux", "\x1b[[Z", kNoKey, 0, false, 0},
    // Ctrl-@ (and Ctrl-Space) is the extended key 3; the control keys
    // past Ctrl-Z have the scan codes of their keys.
    {"xterm-256color", "", 0x00, 0x03, true, 1},
    {"xterm-256color", "\x1c", 0x1C, 0x2B, false, 0},
    {"xterm-256color", "\x1a", 0x1A, 0x2C, false, 0},
    {"xterm-256color", "\x1d", 0x1D, 0x1B, false, 0},
    // A key followed by the next one: only the first is taken.
    {"xterm-256color", "\x1b[Ab", E0, 0x48, true, 3},
    {"xterm-256color", "ab", 'a', 0x1E, false, 1},
    // A type without a terminfo entry still knows the common forms.
    {"no-such-terminal", "\x1b[A", E0, 0x48, true, 0},
    {"no-such-terminal", "\x1bOQ", 0x00, 0x3C, true, 0},
};

INSTANTIATE_TEST_SUITE_P(Terminals, KeyDecoderTable, ::testing::ValuesIn(kCases));

// Under a UTF-8 locale a character is one key: its code page 437 byte, or
// "?"; without, each byte is a key of its own.
TEST(KeyDecoder, Utf8CharactersAreOneKey) {
  const struct {
    const char* sent;
    bool utf8;
    int character;
    size_t used;
  } cases[] = {
      {"\xc3\xa9", true, 0x82, 2},      // é
      {"\xce\xb1", true, 0xE0, 2},      // α, no grey key
      {"\xe2\x95\x94", true, 0xC9, 3},  // ╔
      {"\xc2\xa0", true, 0xFF, 2},      // no-break space
      {"\xe2\x82\xac", true, '?', 3},   // € is not in the code page
      {"\xe0\xa4\x85", true, '?', 3},   // a lead byte E0: one key
      {"\xe6\x97\xa5x", true, '?', 3},  // 日, then the next key
      {"\xe2\x86\x90", true, '?', 3},   // ← is typed, not Escape
      {"\xa9", true, '?', 1},           // a lone continuation byte
      {"\xc3"
       "a",
       true, '?', 1},              // a lead byte without its rest
      {"\xc0\xaf", true, '?', 1},  // an overlong form
      {"\xc3\xa9", false, 0xC3, 1},
      {"\xe0", false, 0xE0, 1},
  };
  KeyDecoder decoder("xterm-256color");
  for (const auto& c : cases) {
    auto p = reinterpret_cast<const unsigned char*>(c.sent);
    size_t n = std::string(c.sent).size();
    DecodedKey key = decoder.Decode(p, n, false, c.utf8);
    if (key.need_more) key = decoder.Decode(p, n, true, c.utf8);
    EXPECT_FALSE(key.need_more) << c.sent;
    EXPECT_EQ(key.key.character, c.character) << c.sent;
    EXPECT_FALSE(key.key.extended) << c.sent;
    EXPECT_EQ(key.used, c.used) << c.sent;
  }
  // The start of a character waits for the rest, as a sequence does.
  auto lead = reinterpret_cast<const unsigned char*>("\xe2\x95");
  EXPECT_TRUE(decoder.Decode(lead, 2, false, true).need_more);
  DecodedKey cut = decoder.Decode(lead, 2, true, true);
  EXPECT_EQ(cut.key.character, '?');
  EXPECT_EQ(cut.used, 2u);
}

// The bound of the pending input cuts only between keys.
TEST(KeyDecoder, WholeKeysWithinALimit) {
  const struct {
    const char* bytes;
    size_t limit;
    size_t want;
  } cases[] = {
      {"abc", 2, 2},
      {"\x1b[A\x1b[A", 4, 3},
      {"\x1b[A\x1b[A", 6, 6},
      {"\x1b[A\x1b[A", 5, 3},
      {"a\x1b[1;5C", 5, 1},
      {"a\x1b[1;5C", 7, 7},
      {"a\xc3\xa9"
       "b",
       2, 1},
      {"a\xc3\xa9"
       "b",
       3, 3},
      {"\x1b"
       "ab",
       1, 0},
      {"x\x1b[20", 3, 1},  // a sequence cut short by the input counts whole
  };
  for (const auto& c : cases) {
    auto p = reinterpret_cast<const unsigned char*>(c.bytes);
    EXPECT_EQ(ktx::WholeKeysWithin(p, std::string(c.bytes).size(), c.limit), c.want)
        << c.bytes << " " << c.limit;
  }
}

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
