// The line reader: line ends, Ctrl-Z, the limit, the chunk edges and host
// failures, over small files built here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/linereader.h"
#include "host/dos.h"
#include "host/linux/core/fault.h"
#include "support/scratch.h"

namespace {

using tavin::CloseLineReader;
using tavin::kLineReaderChunk;
using tavin::LineReader;
using tavin::OpenLineReader;
using tavin::ReadNextLine;
using tavin_test::ScratchDrive;
using Lines = std::vector<std::string>;

// Never fails, but counts the calls of a service.
void Count(const char* service) { ktx::ArmFault(service, 5, 0xFFFFFFFF); }

class LineReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ktx::DisarmAllFaults(); }
  void TearDown() override { ktx::DisarmAllFaults(); }

  // Every line of the file, read with `limit`; a line that came back longer
  // than the limit or without its zero byte fails the test. The destination
  // is filled with "#" first, so the zero byte behind the line is the last
  // byte that is no "#", whatever zero bytes the line holds.
  Lines ReadAll(const std::string& bytes, ULONG limit = 255) {
    scratch_.WriteFile("f.txt", bytes);
    LineReader reader;
    EXPECT_EQ(OpenLineReader("f.txt", reader), 0u);
    Lines lines = Drain(reader, limit);
    CloseLineReader(reader);
    return lines;
  }
  static Lines Drain(LineReader& reader, ULONG limit = 255) {
    Lines lines;
    std::string destination(limit + 2, '#');
    while (ReadNextLine(destination.data(), limit, reader) == 0) {
      size_t end = destination.find_last_not_of('#');
      EXPECT_EQ(destination[end], '\0');
      EXPECT_LE(end, limit);
      lines.push_back(destination.substr(0, end));
      std::fill(destination.begin(), destination.end(), '#');
      if (lines.size() > 100000) break;
    }
    // Exhausted stays exhausted.
    EXPECT_EQ(ReadNextLine(destination.data(), limit, reader), 1u);
    return lines;
  }

  ScratchDrive scratch_;
};

TEST_F(LineReaderTest, LineEndsCtrlZAndTheLimit) {
  const std::string a255(255, 'a'), b256(256, 'b'), c300(300, 'c');
  struct Case {
    const char* label;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"CR", "one\rtwo\r", {"one", "two"}},
      {"LF", "one\ntwo\n", {"one", "two"}},
      {"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"CR CR LF", "x\r\r\ny\r\n", {"x", "", "y"}},
      {"LF CR", "x\n\ry", {"x", "", "y"}},
      {"LF LF", "x\n\ny\n", {"x", "", "y"}},
      {"empty lines only", "\r\n\n\r", {"", "", ""}},
      {"no line end", "last", {"last"}},
      {"Ctrl-Z ends the text", "one\r\ntw\x1ao\r\nthree\r\n", {"one", "tw"}},
      {"Ctrl-Z after a line end",
       "one\n\x1a"
       "two\n",
       {"one"}},
      {"Ctrl-Z first",
       "\x1a"
       "one\n",
       {}},
      {"255 bytes", a255 + "\r\nz", {a255, "z"}},
      {"256 bytes", b256 + "\nz", {std::string(255, 'b'), "z"}},
      {"300 bytes", c300 + "\rz", {std::string(255, 'c'), "z"}},
      {"300 bytes, no end", c300, {std::string(255, 'c')}},
      {"zero bytes",
       std::string("a\0b\r\n\0\n", 7),
       {std::string("a\0b", 3), std::string("\0", 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ReadAll(c.bytes), c.lines);
  }
}

TEST_F(LineReaderTest, SmallLimitCutsAndSkipsToTheLineEnd) {
  EXPECT_EQ(ReadAll("abcdef\r\ngh\nij", 3), (Lines{"abc", "gh", "ij"}));
  EXPECT_EQ(ReadAll("abc\n", 0), (Lines{""}));
}

TEST_F(LineReaderTest, OneReadUpToAChunkThenChunks) {
  struct Case {
    ULONG size;
    ULONG reads;
  } cases[] = {{1, 1},
               {kLineReaderChunk, 1},
               {kLineReaderChunk + 1, 2},
               // Three full chunks, and the read that finds nothing behind.
               {3 * kLineReaderChunk, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Lines of 99 bytes and a line feed, the last one cut by the size.
    std::string bytes;
    while (bytes.size() < c.size) bytes += std::string(99, 'x') + "\n";
    bytes.resize(c.size);
    bytes.back() = 'y';
    Count("DosRead");
    Count("DosAllocMem");
    Lines lines = ReadAll(bytes);
    EXPECT_EQ(ktx::FaultCalls("DosRead"), c.reads);
    EXPECT_EQ(ktx::FaultCalls("DosAllocMem"), 1u);
    ASSERT_EQ(lines.size(), (c.size + 99) / 100);
    ULONG last = c.size % 100 == 0 ? 100 : c.size % 100;
    EXPECT_EQ(lines.back(), std::string(last - 1, 'x') + "y");
    ktx::DisarmAllFaults();
  }
}

TEST_F(LineReaderTest, ChunkEdges) {
  const ULONG edge = kLineReaderChunk;
  auto fill = [](ULONG size) { return std::string(size, 'f'); };
  struct Case {
    const char* label;
    std::string bytes;
    Lines lines;
  } cases[] = {
      // The carriage return is the chunk's last byte, its line feed the
      // next chunk's first.
      {"CR LF split", fill(edge - 1) + "\r\nnext\r\n", {std::string(255, 'f'), "next"}},
      {"CR at the edge, CR behind",
       fill(edge - 1) + "\r\rnext",
       {std::string(255, 'f'), "", "next"}},
      {"LF at the edge", fill(edge - 1) + "\n\nnext", {std::string(255, 'f'), "", "next"}},
      {"line across the edge",
       fill(edge - 100) + "\n" + std::string(60, 'a') + std::string(50, 'b') + "\r\nz",
       {std::string(255, 'f'), std::string(60, 'a') + std::string(50, 'b'), "z"}},
      {"line across the edge, no end",
       fill(edge - 10) + "\n" + std::string(20, 'e'),
       {std::string(255, 'f'), std::string(20, 'e')}},
      {"line longer than a chunk",
       "start\n" + fill(edge * 2 + 7) + "\rafter\n",
       {"start", std::string(255, 'f'), "after"}},
      // A Ctrl-Z as the first byte of the next chunk ends the text behind
      // the part of the line in front of it.
      {"Ctrl-Z opens a chunk",
       fill(edge - 5) + "\nabcd\x1a"
                        "rest\n",
       {std::string(255, 'f'), "abcd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ReadAll(c.bytes), c.lines);
  }
}

TEST_F(LineReaderTest, OpenFailuresLeaveNothingOpen) {
  scratch_.WriteFile("empty.txt", "");
  scratch_.WriteFile("small.txt", "one\n");
  scratch_.WriteFile("large.txt", std::string(kLineReaderChunk + 1, 'x'));
  scratch_.MakeDir("dir");
  struct Case {
    const char* label;
    const char* name;
    const char* service;  // the service made to fail, or null
  } cases[] = {
      {"missing", "none.txt", nullptr},
      {"empty", "empty.txt", nullptr},
      {"directory", "dir", nullptr},
      {"open", "small.txt", "DosOpen"},
      {"size query", "small.txt", "DosQueryFileInfo"},
      {"allocation", "small.txt", "DosAllocMem"},
      {"one-piece read", "small.txt", "DosRead"},
      {"allocation, chunked", "large.txt", "DosAllocMem"},
      {"first chunk", "large.txt", "DosRead"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ktx::DisarmAllFaults();
    if (c.service != nullptr) ktx::ArmFault(c.service, 5);
    Count("DosClose");
    Count("DosFreeMem");
    LineReader reader;
    EXPECT_EQ(OpenLineReader(c.name, reader), 1u);
    // The handle is closed exactly when the open succeeded, the buffer
    // freed exactly when it was allocated.
    bool opened = c.service != nullptr && std::string(c.service) != "DosOpen";
    if (std::string(c.label) == "empty") opened = true;
    bool allocated = c.service != nullptr && std::string(c.service) == "DosRead";
    EXPECT_EQ(ktx::FaultCalls("DosClose"), opened ? 1u : 0u);
    EXPECT_EQ(ktx::FaultCalls("DosFreeMem"), allocated ? 1u : 0u);
  }
}

TEST_F(LineReaderTest, ReadFailureLaterEndsTheText) {
  const ULONG edge = kLineReaderChunk;
  // The second read, behind a carriage return at the chunk's end: the line
  // in front stays intact, and the next line asks again and finds nothing.
  scratch_.WriteFile("cr.txt", std::string(edge - 1, 'a') + "\r\nnext\n");
  ktx::ArmFault("DosRead", 5, 1);
  LineReader reader;
  ASSERT_EQ(OpenLineReader("cr.txt", reader), 0u);
  EXPECT_EQ(Drain(reader), (Lines{std::string(255, 'a')}));
  CloseLineReader(reader);

  // A line running into a chunk that cannot be read is not delivered.
  scratch_.WriteFile("mid.txt", "first\n" + std::string(edge, 'b') + "\n");
  ktx::DisarmAllFaults();
  ktx::ArmFault("DosRead", 5, 1);
  ASSERT_EQ(OpenLineReader("mid.txt", reader), 0u);
  EXPECT_EQ(Drain(reader), (Lines{"first"}));
  CloseLineReader(reader);
}

// The host reports the size of a file over 4 GiB as 4294967295; the reader
// reads on to the real end. The file is sparse: its hole reads as zero
// bytes, one long line whose searched part is empty. On tmpfs a hole reads
// at memory speed (a quarter of a second for 4 GiB), on ext4 eight times
// slower, so the file goes to /dev/shm where there is one.
TEST_F(LineReaderTest, ReadsOnPastFourGibibytes) {
  const unsigned long long edge = 1ull << 32;
  ScratchDrive tmpfs('S', true, access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr);
  tmpfs.WriteAt("huge.txt", 0, "in front\n");
  tmpfs.WriteAt("huge.txt", edge + 1000, "\nbehind the edge\r\nlast");
  LineReader reader;
  ASSERT_EQ(OpenLineReader("huge.txt", reader), 0u);
  EXPECT_EQ(reader.file_size, 0xFFFFFFFFu);
  EXPECT_EQ(Drain(reader), (Lines{"in front", std::string(255, '\0'), "behind the edge", "last"}));
  CloseLineReader(reader);
}

}  // namespace
