// The host's line editing: what a line becomes from the keys typed, and
// what its echo writes (the cursor moved by Backspace alone).
#include "host/linux/console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ktx::LineEditor;
using ktx::PcKey;

// A key as the editor's Apply takes it: the decoded key and the bytes it arrived as, empty for the
// grey and function keys.
struct Typed {
  PcKey key;
  std::string bytes;
};

// Only the first byte becomes the character, so "\xc3\xa9" is one key with character 0xC3 and both
// bytes in `bytes`.
Typed Char(const std::string& bytes) { return {{static_cast<UCHAR>(bytes[0]), 0, false}, bytes}; }
Typed Grey(UCHAR scan) { return {{0xE0, scan, true}, ""}; }
Typed Control(UCHAR c) { return {{c, 0, false}, std::string(1, static_cast<char>(c))}; }

const Typed kLeft = Grey(0x4B), kRight = Grey(0x4D), kHome = Grey(0x47), kEnd = Grey(0x4F),
            kDelete = Grey(0x53), kBackspace = Control(0x08), kEscape = Control(0x1B),
            kEnter = Control(0x0D);

// Makes one key per byte, so it suits ASCII text only; a UTF-8 character has to go through Char
// whole.
std::vector<Typed> Word(const std::string& text) {
  std::vector<Typed> keys;
  for (char c : text) keys.push_back(Char(std::string(1, c)));
  return keys;
}

TEST(LineEditor, KeysMakeTheLine) {
  auto join = [](std::initializer_list<std::vector<Typed>> parts) {
    std::vector<Typed> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const struct {
    const char* label;
    std::vector<Typed> keys;
    std::string text;
    // Everything written before Enter. In "insert after Left", Backspace wipes the x with "\b \b",
    // Left writes "\b", and the e is written with the o behind it, then "\b" puts the cursor back
    // before the o: "eo\b".
    std::string echo;
  } cases[] = {
      {"plain", Word("abc"), "abc", "abc"},
      {"backspace at the end", join({Word("ab"), {kBackspace}}), "a", "ab\b \b"},
      {"backspace at the start", join({{kBackspace}, Word("a")}), "a", "a"},
      {"insert after Left", join({Word("jox"), {kBackspace, kLeft}, Word("e")}), "jeo",
       "jox\b \b\beo\b"},
      {"Home and Delete", join({Word("abc"), {kHome, kDelete}}), "bc", "abc\b\b\bbc \b\b\b"},
      {"End after Home", join({Word("ab"), {kHome, kEnd}, Word("c")}), "abc", "ab\b\babc"},
      {"Right past the end", join({Word("a"), {kRight, kLeft, kRight, kRight}}), "a", "a\ba"},
      {"Escape clears", join({Word("xyz"), {kLeft, kEscape}, Word("q")}), "q",
       "xyz\b\b\b   \b\b\bq"},
      {"Delete at the end", join({Word("a"), {kDelete}}), "a", "a"},
      {"a UTF-8 character is one", join({{Char("\xc3\xa9")}, Word("x"), {kLeft, kLeft, kDelete}}),
       "x", "\xc3\xa9x\b\bx \b\b"},
      {"control keys are no characters", join({{Control(0x01), Control(0x09)}, Word("a")}), "a",
       "a"},
      {"function keys are no characters", join({{{{0x00, 0x3B, true}, ""}}, Word("a")}), "a", "a"},
  };
  for (const auto& c : cases) {
    LineEditor editor;
    std::string echo;
    // Apply answers false while the line goes on, and the echo of all keys gathers in one string.
    for (const Typed& t : c.keys) EXPECT_FALSE(editor.Apply(t.key, t.bytes, &echo)) << c.label;
    EXPECT_EQ(editor.Text(), c.text) << c.label;
    EXPECT_EQ(echo, c.echo) << c.label;
    // Enter alone ends the line and must leave its text as it was. The echo is compared before
    // this, so what Enter adds to it is not checked.
    EXPECT_TRUE(editor.Apply(kEnter.key, kEnter.bytes, &echo)) << c.label;
    EXPECT_EQ(editor.Text(), c.text) << c.label;
  }
}

}  // namespace
