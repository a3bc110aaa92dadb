// SysFileSearch: arguments, options, the values it sets, refused names, and
// its answers against a plain search of the line reader's lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <thread>
#include <string>
#include <vector>

#include "files/linereader.h"
#include "files/regionsearch.h"
#include "frame/call.h"
#include "host/linux/core/fault.h"
#include "support/function_test.h"

extern "C" RexxFunctionHandler SYSFILESEARCH;

namespace {

using tavin::CALL_INCORRECT;
using tavin::CALL_VALID;
using tavin::kSearchChunk;
using namespace tavin_test;
using Values = std::vector<std::string>;

// The answer written out plainly: every line the line reader delivers, cut
// at its first zero byte, folded and searched as a whole.
Values ReferenceSearch(const std::string& file, const std::string& target, bool line_numbers,
                       bool case_sensitive) {
  auto fold = [&](std::string text) {
    for (char& c : text) {
      if (c == '\0')
        c = ' ';
      else if (!case_sensitive && c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 32);
    }
    return text;
  };
  Values values;
  tavin::LineReader reader;
  if (tavin::OpenLineReader(file.c_str(), reader) != 0) return values;
  const std::string folded_target = fold(target);
  char line[256];
  unsigned long long number = 0;
  while (tavin::ReadNextLine(line, 255, reader) == 0) {
    ++number;
    const std::string shown(line, strnlen(line, 255));
    if (target.size() <= 255 && fold(shown).find(folded_target) != std::string::npos) {
      values.push_back(line_numbers ? std::to_string(number) + " " + shown : shown);
    }
  }
  tavin::CloseLineReader(reader);
  return values;
}

class FileSearchTest : public FunctionTest {
 protected:
  void SetUp() override { scratch_.WriteFile("t.txt", "first line\r\nxABCx\nno\rlast abc"); }

  // STEM.1 ... STEM.n as set, checking that STEM.0 says n.
  static Values Stem(const std::string& stem) {
    Values values;
    std::string count = Interpreter().Get(stem + ".0");
    for (int i = 1; i <= std::stoi(count); ++i) {
      values.push_back(Interpreter().Get(stem + "." + std::to_string(i)));
    }
    EXPECT_FALSE(Interpreter().Has(stem + "." + std::to_string(values.size() + 1)));
    return values;
  }
};

TEST_F(FileSearchTest, IncorrectCallsSetNothing) {
  std::vector<std::vector<Arg>> calls = {
      {omitted, Arg("t.txt"), Arg("s")},
      {Arg(""), Arg("t.txt"), Arg("s")},
      {Arg("abc"), omitted, Arg("s")},
      {Arg("abc"), Arg(""), Arg("s")},
      {Arg("abc"), Arg("t.txt"), omitted},
      {Arg("abc"), Arg("t.txt"), Arg("")},
      {Arg("abc"), Arg("t.txt"), Arg(std::string(600, 'S'))},
  };
  for (const auto& args : calls) {
    Interpreter().Reset();
    EXPECT_EQ(Invoke(SYSFILESEARCH, args).rc, CALL_INCORRECT);
    EXPECT_TRUE(Interpreter().set_order.empty());
  }
}

TEST_F(FileSearchTest, OptionsChooseLineNumbersAndCase) {
  struct Case {
    Arg options;
    Values values;
  } cases[] = {
      {omitted, {"xABCx", "last abc"}},
      {Arg(""), {"xABCx", "last abc"}},
      {Arg("xyz"), {"xABCx", "last abc"}},
      {Arg("N"), {"2 xABCx", "4 last abc"}},
      {Arg("n"), {"2 xABCx", "4 last abc"}},
      {Arg("C"), {"last abc"}},
      {Arg("c"), {"last abc"}},
      {Arg("cN"), {"4 last abc"}},
      {Arg("NNcc!"), {"4 last abc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.value_or("(omitted)"));
    Interpreter().Reset();
    std::vector<Arg> args = {Arg("abc"), Arg("t.txt"), Arg("found")};
    if (c.options) args.push_back(c.options);
    auto result = Invoke(SYSFILESEARCH, args);
    EXPECT_EQ(result.rc, CALL_VALID);
    EXPECT_EQ(result.text, "0");
    EXPECT_EQ(Stem("FOUND"), c.values);
    EXPECT_EQ(Interpreter().set_order.back(), "FOUND.0");
  }
}

TEST_F(FileSearchTest, ZeroBytesLongLinesAndLongTargets) {
  scratch_.WriteFile(
      "z.txt", std::string("a b\0 hidden\r\nab\0\nnone\n", 22) + std::string(300, 'q') + "TAIL\n");
  struct Case {
    const char* label;
    std::string target;
    Values values;
  } cases[] = {
      // A zero byte in the search string stands for a blank; a zero byte in
      // a line ends it.
      {"zero as blank", std::string("\0", 1), {"a b"}},
      {"behind a zero byte", "hidden", {}},
      {"line cut at 255", "QQQ", {std::string(255, 'q')}},
      {"beyond the cut", "TAIL", {}},
      {"longer than any line", std::string(255, 'q') + "x", {}},
      {"over 255 bytes", std::string(256, 'q'), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Interpreter().Reset();
    auto result = Invoke(SYSFILESEARCH, {Arg(c.target), Arg("z.txt"), Arg("s.")});
    EXPECT_EQ(result.rc, CALL_VALID);
    EXPECT_EQ(result.text, "0");
    EXPECT_EQ(Stem("S"), c.values);
  }
}

TEST_F(FileSearchTest, UnreadableFilesGiveThreeAndSetNothing) {
  scratch_.WriteFile("empty.txt", "");
  for (const char* name : {"none.txt", "empty.txt", "T:\\nodir\\x"}) {
    SCOPED_TRACE(name);
    Interpreter().Reset();
    auto result = Invoke(SYSFILESEARCH, {Arg("abc"), Arg(name), Arg("s")});
    EXPECT_EQ(result.rc, CALL_VALID);
    EXPECT_EQ(result.text, "3");
    EXPECT_TRUE(Interpreter().set_order.empty());
  }
}

TEST_F(FileSearchTest, RefusedNamesCloseTheFileAndGiveIncorrect) {
  ktx::ArmFault("DosClose", 5, 0xFFFFFFFF);  // counts only
  // The pool refuses the second element: the first stays, no count.
  Interpreter().refuse = [](const std::string& name) { return name == "S.2"; };
  EXPECT_EQ(Invoke(SYSFILESEARCH, {Arg("abc"), Arg("t.txt"), Arg("s")}).rc, CALL_INCORRECT);
  EXPECT_EQ(Interpreter().set_order, (std::vector<std::string>{"S.1"}));
  EXPECT_EQ(ktx::FaultCalls("DosClose"), 1u);

  Interpreter().Reset();
  Interpreter().refuse = [](const std::string& name) { return name == "S.0"; };
  EXPECT_EQ(Invoke(SYSFILESEARCH, {Arg("abc"), Arg("t.txt"), Arg("s")}).rc, CALL_INCORRECT);
  EXPECT_EQ(ktx::FaultCalls("DosClose"), 2u);

  // A stem that is no symbol is refused at the first match...
  Interpreter().Reset();
  EXPECT_EQ(Invoke(SYSFILESEARCH, {Arg("abc"), Arg("t.txt"), Arg("a b")}).rc, CALL_INCORRECT);
  // ...and never reached without one.
  Interpreter().Reset();
  auto result = Invoke(SYSFILESEARCH, {Arg("zzz"), Arg("t.txt"), Arg("a b")});
  EXPECT_EQ(result.rc, CALL_INCORRECT);  // the count is refused
}

TEST_F(FileSearchTest, ReadFailureLaterEndsTheSearchQuietly) {
  std::string bytes;
  for (int i = 0; bytes.size() < kSearchChunk; ++i) bytes += "match " + std::to_string(i) + "\n";
  bytes += "match after the first chunk\n";
  scratch_.WriteFile("big.txt", bytes);
  ktx::ArmFault("DosRead", 5, 1);
  auto result = Invoke(SYSFILESEARCH, {Arg("after"), Arg("big.txt"), Arg("s")});
  EXPECT_EQ(result.rc, CALL_VALID);
  EXPECT_EQ(result.text, "0");
  EXPECT_EQ(Stem("S"), Values{});
}

// A file cut short while it is searched: the search answers with the lines
// of what it read, never a fault. The cut comes once the first chunks have
// been read (or, on a machine that finishes first, after the search). The
// file is searched one chunk after the other, too small for regions.
TEST_F(FileSearchTest, AFileCutShortWhileSearchedGivesTheLinesRead) {
  std::string bytes;
  Values all;
  for (int i = 0; bytes.size() + 256 < tavin::kRegionSearchFrom; ++i) {
    std::string line = "line " + std::to_string(i) + (i % 7 == 0 ? " match" : "");
    if (i % 7 == 0) all.push_back(line);
    bytes += line + "\n";
  }
  scratch_.WriteFile("shrinks.txt", bytes);
  const std::string path = scratch_.Path("shrinks.txt");
  ktx::ArmFault("DosRead", 0, UINT32_MAX);  // counts only
  std::thread cutter([&path] {
    for (int i = 0; i < 200000 && ktx::FaultCalls("DosRead") < 2; ++i) std::this_thread::yield();
    EXPECT_EQ(truncate(path.c_str(), 3 * kSearchChunk + 100), 0);
  });
  auto result = Invoke(SYSFILESEARCH, {Arg("match"), Arg("shrinks.txt"), Arg("s")});
  cutter.join();
  ktx::DisarmAllFaults();
  EXPECT_EQ(result.rc, CALL_VALID);
  EXPECT_EQ(result.text, "0");
  Values found = Stem("S");
  ASSERT_LE(found.size(), all.size());
  ASSERT_FALSE(found.empty());
  // The lines up to the cut, the last perhaps cut off in its middle.
  for (size_t i = 0; i + 1 < found.size(); ++i) EXPECT_EQ(found[i], all[i]) << i;
  EXPECT_EQ(all[found.size() - 1].rfind(found.back(), 0), 0u) << found.back();
}

// The quick test that spares most lines the full comparison must never
// pass over a line that the comparison would accept. Lines and targets
// are drawn from bytes that sit on either side of the case bit (@ ` [ {),
// letters of both cases, blanks, zero bytes and high bytes; the reference
// is the comparison written out plainly.
TEST_F(FileSearchTest, QuickTestAgreesWithThePlainComparison) {
  const std::string alphabet = std::string("aAbBzZ@`[{ \x80\xe1", 14) + std::string("\0", 1);
  std::mt19937 random(12345);
  auto draw = [&](size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    return text;
  };
  auto fold = [](std::string text, bool case_sensitive) {
    for (char& c : text) {
      if (c == '\0')
        c = ' ';
      else if (!case_sensitive && c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 32);
    }
    return text;
  };
  std::vector<std::string> lines;
  std::string bytes;
  for (int i = 0; i < 400; ++i) {
    std::string line = draw(random() % 200);
    lines.push_back(line);
    bytes += line + "\n";
  }
  scratch_.WriteFile("r.txt", bytes);
  for (int round = 0; round < 200; ++round) {
    bool case_sensitive = round % 2 == 1;
    std::string target = draw(1 + random() % 4);
    while (target.find_first_not_of(std::string("\0", 1)) == std::string::npos &&
           target.size() > 1) {
      target = draw(2);
    }
    Values expected;
    for (const std::string& line : lines) {
      std::string shown = line.substr(0, line.find('\0'));
      if (fold(shown, case_sensitive).find(fold(target, case_sensitive)) != std::string::npos) {
        expected.push_back(shown);
      }
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    Interpreter().Reset();
    std::vector<Arg> args = {Arg(target), Arg("r.txt"), Arg("s")};
    if (case_sensitive) args.push_back(Arg("C"));
    ASSERT_EQ(Invoke(SYSFILESEARCH, args).rc, CALL_VALID);
    ASSERT_EQ(Stem("S"), expected);
  }
}

class FileSearchAgreementTest : public FileSearchTest {
 protected:
  // The file searched with every combination of 'N' and 'C' gives what the
  // plain search of the line reader's lines gives.
  void ExpectAgreement(const std::string& bytes, const std::string& target) {
    scratch_.WriteFile("a.txt", bytes);
    for (const char* options : {"", "N", "C", "NC"}) {
      SCOPED_TRACE(testing::Message() << "options '" << options << "'");
      const bool numbers = std::string(options).find('N') != std::string::npos;
      const bool exact = std::string(options).find('C') != std::string::npos;
      Interpreter().Reset();
      auto result = Invoke(SYSFILESEARCH, {Arg(target), Arg("a.txt"), Arg("s"), Arg(options)});
      ASSERT_EQ(result.rc, CALL_VALID);
      ASSERT_EQ(result.text, "0");
      ASSERT_EQ(Stem("S"), ReferenceSearch("a.txt", target, numbers, exact));
    }
  }
};

TEST_F(FileSearchAgreementTest, Fixtures) {
  const size_t edge = kSearchChunk;
  auto fill = [](size_t count, char c = 'q') { return std::string(count, c); };
  struct Case {
    const char* label;
    std::string bytes;
    std::string target;
  } cases[] = {
      {"line ends", "a needle\r\nb\nNeedle c\rneedle\r\r\nx NEEDLE", "needle"},
      {"empty lines", "\r\r\n\n\rneedle\n\n", "needle"},
      {"Ctrl-Z ends the text", "needle 1\nneedle\x1a needle 2\n", "needle"},
      {"the 255-byte cut", fill(249) + "needle\n" + fill(250) + "needle\n", "needle"},
      {"a later place beyond the cut", "needle" + fill(300) + "needle\n", "needle"},
      {"only beyond the cut", fill(300) + "needle\nneedle", "needle"},
      {"zero bytes", std::string("ab\0needle\nneedle\0zz\nne\0edle\n", 27), "needle"},
      {"a zero byte in the string", "a needle\nneedle\n", std::string("\0needle", 7)},
      {"the string holds a line end", "a\rb\na\nb\n", "a\rb"},
      {"the string holds a Ctrl-Z",
       "a\x1a"
       "b\n",
       "a\x1a"},
      {"one byte", "x\ny\nxx\n", "x"},
      {"a place split by the chunk edge", "x\n" + fill(edge - 5) + "nee" + "dle\nneedle\n",
       "needle"},
      {"CR ends a chunk, its LF the next", "needle " + fill(edge - 8) + "\r\nneedle 2\r\nend",
       "needle"},
      {"CR ends a chunk, a line the next", fill(edge - 1) + "\rneedle\n", "needle"},
      {"a line starts the second chunk", fill(edge - 1) + "\nneedle\n", "needle"},
      {"a line longer than two chunks", "needle" + fill(2 * edge) + "\nneedle\n", "needle"},
      {"no line end over a chunk", fill(100) + "needle" + fill(edge), "needle"},
      {"Ctrl-Z opens a chunk",
       "needle\n" + fill(edge - 10) +
           "needle\x1a"
           "needle\n",
       "needle"},
      {"exactly one piece", fill(edge - 7) + "needle", "needle"},
      {"one byte more", fill(edge - 7) + "\nneedle", "needle"},
      {"a whole number of chunks", fill(edge - 1) + "\n" + fill(edge - 7) + "needle", "needle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectAgreement(c.bytes, c.target);
  }
}

// Random files of up to three chunks over a small alphabet, so that
// matches, line ends of every kind, zero bytes, long lines and lines across
// the chunk edges all come up.
TEST_F(FileSearchAgreementTest, RandomFiles) {
  const std::string alphabet = std::string("nNeEdDlL    \r\n\n\0", 16);
  std::mt19937 random(20261222);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const size_t size = 1 + random() % (3 * kSearchChunk);
    // Some files hold long stretches without a line end.
    const bool long_lines = round % 4 == 0;
    std::string bytes;
    while (bytes.size() < size) {
      char c = alphabet[random() % alphabet.size()];
      if (long_lines && (c == '\r' || c == '\n') && random() % 64 != 0) c = 'e';
      bytes += c;
    }
    if (round % 5 == 0) bytes[random() % bytes.size()] = '\x1a';
    std::string target;
    for (size_t i = 1 + random() % 4; i > 0; --i) {
      char c = "nNeEdDlL \0"[random() % 10];
      target += c;
    }
    ExpectAgreement(bytes, target);
  }
}

// The host reports the size of a file over 4 GiB as 4294967295; the search
// reads on to the real end and numbers the lines there. The sparse file's
// hole is one long line of zero bytes, read at memory speed on tmpfs.
TEST_F(FileSearchTest, FindsLinesPastFourGibibytes) {
  ScratchDrive tmpfs('S', true, access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr);
  tmpfs.WriteAt("huge.txt", 0, "a needle\n");
  tmpfs.WriteAt("huge.txt", (1ull << 32) + 1000, "\nneedle behind the edge\r\nlast needle");
  auto result = Invoke(SYSFILESEARCH, {Arg("NEEDLE"), Arg("huge.txt"), Arg("s"), Arg("N")});
  EXPECT_EQ(result.rc, CALL_VALID);
  EXPECT_EQ(result.text, "0");
  EXPECT_EQ(Stem("S"), (Values{"1 a needle", "3 needle behind the edge", "4 last needle"}));
}

}  // namespace
