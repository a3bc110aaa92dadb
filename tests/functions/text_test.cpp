// The argument and text helpers, and the formatter.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "frame/format.h"
#include "frame/text.h"

namespace {

using namespace tavin;

// The nine-digit limit keeps each accepted value inside a 32-bit LONG. Length decides, not
// magnitude: 1234567890 would still fit, yet its ten digits are refused.
TEST(ParseWholeNumber, AcceptsOnlyASignAndOneToNineDigits) {
  struct Case {
    const char* text;
    bool ok;
    LONG value;
  } cases[] = {
      {"0", true, 0},
      {"007", true, 7},
      {"-0", true, 0},
      {"-5", true, -5},
      {"999999999", true, 999999999},
      {"-999999999", true, -999999999},
      {"1234567890", false, 0},
      {"-1234567890", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"+5", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"1.5", false, 0},
      {"--5", false, 0},
      {"5-", false, 0},
      {"abc", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No case expects 4242, so a parser that stores a partial result before failing is caught.
    LONG value = 4242;
    EXPECT_EQ(ParseWholeNumber(c.text, &value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : 4242);  // untouched on failure
  }
}

TEST(CompareNoCase, EqualOnlyOverTheWholeLengthAndOnlyForAsciiLetters) {
  EXPECT_EQ(CompareNoCase("on", "ON"), 0);
  EXPECT_EQ(CompareNoCase("NoEcho", "NOECHO"), 0);
  // Both orders of a shared prefix are tried, since a comparison that stops at the shorter text
  // would call them equal.
  EXPECT_NE(CompareNoCase("ONE", "ON"), 0);
  EXPECT_NE(CompareNoCase("O", "ON"), 0);
  EXPECT_NE(CompareNoCase("", "ON"), 0);
  EXPECT_EQ(CompareNoCase("", ""), 0);
  // These bytes differ by 0x20, just as ASCII letter pairs do, so folding by that bit without a
  // range check would match them; the brackets below differ the same way.
  EXPECT_NE(CompareNoCase("\xE4", "\xC4"), 0);  // a-umlaut vs A-umlaut
  EXPECT_NE(CompareNoCase("[", "{"), 0);        // not letters
}

TEST(UppercaseBytes, ChangesOnlyTheCountedAsciiLetters) {
  char text[] = "files.\xE4x\0y";
  // Nine bytes take in the zero byte at index 8 but not the y at index 9, so the count sets the
  // end, not the terminator.
  UppercaseBytes(text, 9);
  EXPECT_EQ(std::string(text, 10), std::string("FILES.\xE4X\0y", 10));
  char none[] = "abc";
  UppercaseBytes(none, 0);
  EXPECT_STREQ(none, "abc");
}

TEST(FindText, FindsTheFirstOccurrence) {
  const char* text = "aab";
  EXPECT_EQ(FindText(text, ""), text);
  // The attempt at index 0 matches one byte and then fails; the search must resume at index 1, not
  // behind the bytes it compared.
  EXPECT_EQ(FindText(text, "ab"), text + 1);
  EXPECT_EQ(FindText("ab", "abc"), nullptr);
  EXPECT_EQ(FindText("", "a"), nullptr);
  EXPECT_EQ(FindText("xABCx", "abc"), nullptr);  // case matters
}

TEST(NumberText, WritesTheDigitsOfBothKinds) {
  // Room for the longest 32-bit result, the 11 characters of -2147483648, and its terminator.
  char out[12];
  EXPECT_EQ(NumberText(static_cast<ULONG>(0), out), 1u);
  EXPECT_STREQ(out, "0");
  EXPECT_EQ(NumberText(static_cast<ULONG>(UINT32_MAX), out), 10u);
  EXPECT_STREQ(out, "4294967295");
  EXPECT_EQ(NumberText(static_cast<LONG>(INT32_MIN), out), 11u);
  EXPECT_STREQ(out, "-2147483648");
  EXPECT_EQ(NumberText(static_cast<LONG>(-7), out), 2u);
  EXPECT_STREQ(out, "-7");
  char wide[21];
  EXPECT_EQ(NumberText(18446744073709551615ull, wide), 20u);
  EXPECT_STREQ(wide, "18446744073709551615");
}

std::string Format(const char* format, std::initializer_list<FormatArg> args) {
  char out[400];
  size_t n = FormatText(out, sizeof out, format, args);
  // Built from the returned length, so a wrong count fails the comparison as well as wrong text.
  return std::string(out, n);
}

TEST(FormatText, DirectivesMatchPrintf) {
  EXPECT_EQ(Format("%02d", {5}), "05");
  EXPECT_EQ(Format("%2d", {5}), " 5");
  // The sign counts toward the width of 3 and stays in front of the zero padding.
  EXPECT_EQ(Format("%03d", {-5}), "-05");
  EXPECT_EQ(Format("%-12lu|", {42u}), "42          |");
  EXPECT_EQ(Format("%-13s|", {"abcdefghijklmnopqrst"}), "abcdefghijklmnopqrst|");
  EXPECT_EQ(Format("%10lu", {4294967295u}), "4294967295");
  // 2 to the 32nd would print as 0 if %lu cut its argument to 32 bits.
  EXPECT_EQ(Format("%-12lu|", {4294967296ull}), "4294967296  |");
  EXPECT_EQ(Format("%-12lu|", {18446744073709551615ull}), "18446744073709551615|");
  EXPECT_EQ(Format("%d %d", {24, 80}), "24 80");
  EXPECT_EQ(Format("%lu.%02lu", {2u, 5u}), "2.05");
  EXPECT_EQ(Format("%05u", {42u}), "00042");
  EXPECT_EQ(Format("%c:", {'C'}), "C:");
  EXPECT_EQ(Format("%s%s\\", {"T:\\DIR\\", "SUB"}), "T:\\DIR\\SUB\\");
  EXPECT_EQ(Format("%2d/%02d/%02d  %2d:%02d%c  %10lu  ", {3, 5, 24, 2, 7, 'p', 1234u}),
            " 3/05/24   2:07p        1234  ");
}

TEST(FormatText, AZeroByteFromPercentCIsWritten) {
  char out[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(FormatText(out, sizeof out, "%c", {'\0'}), 1u);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(out[1], '\0');
}

TEST(FormatText, AppendsWhenTheFirstTextIsTheDestination) {
  char line[64] = "12:00p  ";
  // The destination is also the first argument, so its 8 characters must survive in place before
  // the other 8 follow, giving 16.
  size_t n = FormatText(line, sizeof line, "%s%c%c  %s", {line, 'A', '-', "T:\\X"});
  EXPECT_EQ(std::string(line, n), "12:00p  A-  T:\\X");
}

TEST(FormatText, NeverWritesPastItsCapacity) {
  char out[8];
  out[7] = '@';
  size_t n = FormatText(out, 7, "%s and more", {"a long text"});
  // Capacity 7 leaves six characters and a terminator. The result counts what was stored, unlike
  // snprintf, which would return the full 20.
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(std::string(out), "a long");
  EXPECT_EQ(out[7], '@');
}

}  // namespace
