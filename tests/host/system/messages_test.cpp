// The host's message service: message files written by the tests, in both
// line-end styles, found in the current directory, along DPATH and in the
// host's own message directory; insertions, cutting to the buffer, and
// files that are no message files at all.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/dos.h"
#include "host/linux/core/fault.h"
#include "support/environment.h"
#include "support/scratch.h"

namespace {

using tavin_test::ScopedSetting;
using tavin_test::ScratchDrive;

// Calls DosGetMessage on message files that the tests write into a scratch drive, and checks the
// code, the text and the length it gives back. Most tests write a file through scratch_ and then
// call Get, which makes the call on a guarded buffer and returns both results as one Message. Both
// are kept because a failing call still delivers text, either cut or taken from the host's own
// messages. Tests that pass null arguments, or that need a child process, call the service
// directly. The fixture clears armed faults around each test and holds the DPATH setting that the
// search test changes.
struct Message {
  APIRET rc = 0;
  std::string text;
};

// A message file in the given line-end style.
std::string MessageFile(const std::vector<std::string>& lines, const std::string& eol) {
  // The last line gets a line end too; a test that wants a file without one cuts it off
  // afterwards.
  std::string file;
  for (const std::string& line : lines) file += line + eol;
  return file;
}

class MessagesTest : public ::testing::Test {
 protected:
  // Cleared before and after, so that a fault left armed elsewhere, or by a test that stopped at a
  // failed ASSERT, does not fail the next test's calls.
  void SetUp() override { ktx::DisarmAllFaults(); }
  void TearDown() override { ktx::DisarmAllFaults(); }

  static Message Get(ULONG number, const char* file, std::vector<const char*> insertions = {},
                     ULONG size = 500) {
    // The 16 extra bytes are a guard: the byte just past the size given to the service must still
    // be '#' afterwards. They also keep the buffer real when size is 0.
    std::vector<char> buffer(size + 16, '#');
    // Larger than any size the tests pass, so a call that leaves the length untouched fails the
    // check below.
    ULONG length = 12345;
    Message m;
    m.rc =
        DosGetMessage(const_cast<PCHAR*>(insertions.data()), static_cast<ULONG>(insertions.size()),
                      buffer.data(), size, number, file, &length);
    EXPECT_LE(length, size);
    // Taken by length, not up to a zero byte: the text need not be terminated, and it may contain
    // zero bytes.
    m.text.assign(buffer.data(), length);
    EXPECT_EQ(buffer[size], '#') << "written past the buffer";
    return m;
  }

  ScratchDrive scratch_;
  ScopedSetting dpath_{"DPATH", nullptr};
};

TEST_F(MessagesTest, MessagesRunToTheNextMessageLineWithTheirLineEnds) {
  const std::vector<std::string> lines = {
      "; test messages",
      ";",
      "TST",
      "TST0001E: First error.",
      "TST0002W: A warning",
      "over two lines.",
      "TST0003I: Information.",
      "TST0004H: Help",
      "",
      "after an empty line.",
      "TST0005P: Prompt: ",
      "TST0006I:no blank after the colon",
      "TST0007E: Last, at the very end",
  };
  for (const std::string eol : {"\n", "\r\n"}) {
    SCOPED_TRACE(eol == "\n" ? "LF" : "CR LF");
    std::string file = MessageFile(lines, eol);
    // Removes one byte or two, depending on the style, so that message 7 is ended by the end of
    // the file alone.
    file.resize(file.size() - eol.size());  // the last line has no line end
    scratch_.WriteFile("TEST.MSG", file);
    struct Case {
      ULONG number;
      // Types E and W are delivered with their identifier but without the type letter: "TST0002W:
      // A warning" becomes "TST0002: A warning". Types I, H and P give only what follows the colon
      // and one blank, if there is one.
      std::string text;
    } cases[] = {
        {1, "TST0001: First error." + eol},
        {2, "TST0002: A warning" + eol + "over two lines." + eol},
        {3, "Information." + eol},
        {4, "Help" + eol + eol + "after an empty line." + eol},
        {5, "Prompt: " + eol},
        {6, "no blank after the colon" + eol},
        {7, "TST0007: Last, at the very end"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.number);
      Message m = Get(c.number, "TEST.MSG");
      EXPECT_EQ(m.rc, NO_ERROR);
      EXPECT_EQ(m.text, c.text);
    }
  }
}

TEST_F(MessagesTest, InsertionsReplaceOnlyTheNumbersThereAreTextsFor) {
  scratch_.WriteFile("INS.MSG",
                     "INS\n"
                     "INS0001I: %1%2%3%4%5%6%7%8%9\n"
                     "INS0002I: 100% sure, %a, %%1, %0 and a lone %\n"
                     "INS0003I: %1 and %1 again, then %2.%\n");
  const char* texts[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
  const std::string all = "%1%2%3%4%5%6%7%8%9";
  for (size_t count = 0; count <= 9; ++count) {
    SCOPED_TRACE(count);
    std::vector<const char*> insertions(texts, texts + count);
    // Each mark takes two characters, so the first count marks are 2 * count long. With three
    // insertions the text is "abc" followed by "%4%5%6%7%8%9"; with nine, substr(18) starts at the
    // very end and gives an empty string.
    std::string want = std::string("abcdefghi").substr(0, count) + all.substr(2 * count) + "\n";
    EXPECT_EQ(Get(1, "INS.MSG", insertions).text, want);
  }
  // In %%1 the first percent sign is plain text and the %1 after it is replaced, which gives %X.
  EXPECT_EQ(Get(2, "INS.MSG", {"X"}).text, "100% sure, %a, %X, %0 and a lone %\n");
  // An empty insertion still counts as one: its mark disappears instead of staying as %1.
  EXPECT_EQ(Get(3, "INS.MSG", {"", "two"}).text, " and  again, then two.%\n");
  // Nine insertions are the most, as the marks run from %1 to %9; a tenth makes the whole call
  // invalid.
  EXPECT_EQ(Get(1, "INS.MSG", std::vector<const char*>(10, "x")).rc, ERROR_INVALID_PARAMETER);
}

TEST_F(MessagesTest, ATextLongerThanTheBufferIsCutToIt) {
  const std::string five_hundred(500, 'x');
  scratch_.WriteFile("LONG.MSG",
                     "LNG\n"
                     "LNG0001I: " +
                         five_hundred.substr(0, 499) +
                         "\n"
                         "LNG0002I: " +
                         five_hundred +
                         "\n"
                         "LNG0003E: " +
                         five_hundred +
                         "\n"
                         "LNG0004I: %1\n");
  // 499 characters and the line end fill the 500 bytes exactly. That is no overflow, so no room is
  // needed for a closing zero byte.
  Message exact = Get(1, "LONG.MSG");
  EXPECT_EQ(exact.rc, NO_ERROR);
  EXPECT_EQ(exact.text.size(), 500u);
  // One character more makes 501 bytes; the line end is what gets lost.
  Message cut = Get(2, "LONG.MSG");
  EXPECT_EQ(cut.rc, ERROR_MR_MSG_TOO_LONG);
  EXPECT_EQ(cut.text, five_hundred);
  // The identifier counts towards the size: "LNG0003: " takes 9 of the 20 bytes, which leaves 11
  // for the text.
  Message prefixed = Get(3, "LONG.MSG", {}, 20);
  EXPECT_EQ(prefixed.rc, ERROR_MR_MSG_TOO_LONG);
  EXPECT_EQ(prefixed.text, "LNG0003: xxxxxxxxxxx");
  // The limit applies to the text after insertion: the line in the file is short, but its one mark
  // grows to 600 bytes.
  const std::string long_insertion(600, 'i');
  Message inserted = Get(4, "LONG.MSG", {long_insertion.c_str()});
  EXPECT_EQ(inserted.rc, ERROR_MR_MSG_TOO_LONG);
  EXPECT_EQ(inserted.text, long_insertion.substr(0, 500));
  EXPECT_EQ(Get(1, "LONG.MSG", {}, 0).rc, ERROR_MR_MSG_TOO_LONG);
}

TEST_F(MessagesTest, MalformedLinesAreTextAndMalformedFilesAreNoMessageFiles) {
  scratch_.WriteFile("ODD.MSG",
                     "ODD\n"
                     "ODD0001I: one\n"
                     "ODD12I: three digits\n"
                     "ODD0002X: an unknown type\n"
                     "ODD00a3I: a letter for a digit\n"
                     "OTH0004I: another component\n"
                     "ODD0005I no colon\n"
                     "ODD0006E: six\n");
  // Each malformed line misses one part of the form, so it does not end message 1 but becomes part
  // of it. Only the ODD0006E line starts a new message.
  EXPECT_EQ(Get(1, "ODD.MSG").text,
            "one\nODD12I: three digits\nODD0002X: an unknown type\n"
            "ODD00a3I: a letter for a digit\nOTH0004I: another component\n"
            "ODD0005I no colon\n");
  EXPECT_EQ(Get(6, "ODD.MSG").text, "ODD0006: six\n");
  // ODD0002X does not define message 2, because its type letter is not a known one.
  EXPECT_EQ(Get(2, "ODD.MSG").rc, ERROR_MR_MID_NOT_FOUND);

  struct Case {
    const char* name;
    // A string, not a pointer, since BINARY.MSG holds zero bytes and needs its length given. Its
    // literal is split after \x7f because the hex escape would otherwise take in the E that
    // follows.
    std::string bytes;
  } unreadable[] = {
      {"EMPTY.MSG", ""},
      {"ONLYCOMMENTS.MSG", "; nothing\n; else\n"},
      {"LOWER.MSG", "odd\nodd0001I: x\n"},
      {"FOUR.MSG", "ODDS\nODDS0001I: x\n"},
      {"NOHEADER.MSG", "ODD0001I: x\n"},
      {"BINARY.MSG", std::string("\x7f"
                                 "ELF\x02\x01\x01\0\0\0\n\xff\xfe",
                                 14)},
  };
  for (const Case& c : unreadable) {
    SCOPED_TRACE(c.name);
    scratch_.WriteFile(c.name, c.bytes);
    Message m = Get(1, c.name);
    // A file that is there but has no valid component line gets the same answer as one that cannot
    // be found.
    EXPECT_EQ(m.rc, ERROR_MR_UN_ACC_MSGF);
    EXPECT_EQ(m.text,
              std::string("QLV0318: The message file ") + c.name + " cannot be found or read.\n");
  }
}

TEST_F(MessagesTest, TheHostsOwnMessagesStandInForWhatCannotBeHad) {
  scratch_.WriteFile("ONE.MSG", "ONE\nONE0001I: one\n");
  scratch_.MakeDir("DIR.MSG");
  // Nothing writes to this FIFO, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(mkfifo(scratch_.Path("FIFO.MSG").c_str(), 0600), 0);
  struct Case {
    ULONG number;
    const char* file;
    APIRET rc;
    // The file name appears as the caller gave it, so an empty name leaves two blanks in a row. In
    // message 34 the %1 stays, as Get passes no insertions here.
    const char* text;
  } cases[] = {
      {2, "ONE.MSG", ERROR_MR_MID_NOT_FOUND,
       "QLV0317: Message 2 is not in the message file ONE.MSG.\n"},
      {10000, "ONE.MSG", ERROR_MR_MID_NOT_FOUND,
       "QLV0317: Message 10000 is not in the message file ONE.MSG.\n"},
      {1, "NONE.MSG", ERROR_MR_UN_ACC_MSGF,
       "QLV0318: The message file NONE.MSG cannot be found or read.\n"},
      {1, "DIR.MSG", ERROR_MR_UN_ACC_MSGF,
       "QLV0318: The message file DIR.MSG cannot be found or read.\n"},
      {1, "FIFO.MSG", ERROR_MR_UN_ACC_MSGF,
       "QLV0318: The message file FIFO.MSG cannot be found or read.\n"},
      {1, "", ERROR_MR_UN_ACC_MSGF, "QLV0318: The message file  cannot be found or read.\n"},
      {34, "QLV001.MSG", NO_ERROR,
       "QLV0034: Drive %1 holds the wrong medium, or none.\n"
       "Put the right medium into drive %1 and try again.\n"},
      {34, "qlv001.msg", NO_ERROR,
       "QLV0034: Drive %1 holds the wrong medium, or none.\n"
       "Put the right medium into drive %1 and try again.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.number) + " " + c.file);
    Message m = Get(c.number, c.file);
    EXPECT_EQ(m.rc, c.rc);
    EXPECT_EQ(m.text, c.text);
  }
  // A file of the caller's own shadows the host's, and its missing
  // message is reported by the host's file.
  scratch_.WriteFile("QLV001.MSG", "QLV\nQLV0034I: mine\n");
  EXPECT_EQ(Get(34, "QLV001.MSG").text, "mine\n");
  // The search stops at the caller's file. The host's file does have a message 2, for
  // ERROR_FILE_NOT_FOUND, but it is not used in place of the missing one.
  EXPECT_EQ(Get(2, "QLV001.MSG").text,
            "QLV0317: Message 2 is not in the message file QLV001.MSG.\n");
}

// Only a regular file is opened as a message file. A planted link to a
// terminal would make that terminal the process's controlling terminal, a
// FIFO would wake the writer waiting for a reader; neither may happen, and
// neither may hang the caller.
TEST_F(MessagesTest, NothingButARegularFileIsOpened) {
  // O_NOCTTY keeps the test process itself from gaining a controlling terminal. The master stays
  // open until the end so that the terminal behind it remains usable, and grantpt and unlockpt
  // must come before anyone opens that terminal.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  const std::string fifo = scratch_.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The link shadows the host's own file of this name. That file has a message 34, so an answer
  // taken from there would give NO_ERROR and fail the test.
  const std::string planted = scratch_.Path("QLV001.MSG");
  struct Case {
    const char* what;
    std::string target;
  } cases[] = {
      {"the terminal multiplexer", "/dev/ptmx"},
      {"a terminal", terminal},
      {"a FIFO with a writer waiting", fifo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // symlink fails when the name exists, so the link of the previous case has to go first. In the
    // first case there is nothing to remove.
    unlink(planted.c_str());
    ASSERT_EQ(symlink(c.target.c_str(), planted.c_str()), 0);
    pid_t writer = fork();
    // Opening a FIFO for writing blocks until a reader opens it, so this child lives exactly as
    // long as nobody does.
    if (writer == 0) _exit(open(fifo.c_str(), O_WRONLY) >= 0 ? 0 : 1);
    // In a session of its own and without a controlling terminal, as a
    // daemon runs.
    pid_t reader = fork();
    if (reader == 0) {
      // A session leader without a controlling terminal can acquire one just by opening a terminal
      // without O_NOCTTY, which is the effect to be caught here.
      if (setsid() < 0) _exit(8);
      auto start = std::chrono::steady_clock::now();
      char buffer[500];
      ULONG length = 0;
      APIRET rc = DosGetMessage(nullptr, 0, buffer, sizeof buffer, 34, "QLV001.MSG", &length);
      bool quick = std::chrono::steady_clock::now() - start < std::chrono::seconds(1);
      // /dev/tty can be opened only by a process that has a controlling terminal.
      bool has_terminal = open("/dev/tty", O_RDWR | O_NOCTTY) >= 0;
      // One bit for each failure, so that the parent can report them separately: 5, for example,
      // means a wrong code and a slow answer.
      _exit((rc == ERROR_MR_UN_ACC_MSGF ? 0 : 1) | (has_terminal ? 2 : 0) | (quick ? 0 : 4));
    }
    int status = 0;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "not answered as an unreadable file";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "the process got a controlling terminal";
    EXPECT_EQ(WEXITSTATUS(status) & 4, 0) << "the caller waited";
    // Gives a woken writer time to exit. With WNOHANG, waitpid answers 0 while the child is still
    // running.
    usleep(100'000);
    EXPECT_EQ(waitpid(writer, &status, WNOHANG), 0) << "the FIFO's writer was woken";
    // The writer is still blocked in open and would never end by itself, so it is killed and then
    // collected.
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
  }
  close(master);
}

TEST_F(MessagesTest, TheHostsFileHasAMessageForEveryCodeItsServicesGive) {
  const ULONG codes[] = {
      NO_ERROR,
      ERROR_FILE_NOT_FOUND,
      ERROR_PATH_NOT_FOUND,
      ERROR_TOO_MANY_OPEN_FILES,
      ERROR_ACCESS_DENIED,
      ERROR_INVALID_HANDLE,
      ERROR_NOT_ENOUGH_MEMORY,
      ERROR_INVALID_DRIVE,
      ERROR_CURRENT_DIRECTORY,
      ERROR_NO_MORE_FILES,
      ERROR_NOT_READY,
      ERROR_SHARING_VIOLATION,
      ERROR_WRONG_DISK,
      ERROR_BAD_NET_NAME,
      ERROR_INVALID_PARAMETER,
      ERROR_INTERRUPT,
      ERROR_BUFFER_OVERFLOW,
      ERROR_DISK_FULL,
      ERROR_SEM_TIMEOUT,
      ERROR_INVALID_NAME,
      ERROR_NO_VOLUME_LABEL,
      ERROR_DIR_NOT_EMPTY,
      ERROR_ENVVAR_NOT_FOUND,
      ERROR_FILENAME_EXCED_RANGE,
      ERROR_BAD_PIPE,
      ERROR_INVALID_EA_NAME,
      ERROR_EA_LIST_INCONSISTENT,
      ERROR_EAS_NOT_SUPPORTED,
      ERROR_MR_MSG_TOO_LONG,
      ERROR_MR_MID_NOT_FOUND,
      ERROR_MR_UN_ACC_MSGF,
  };
  for (ULONG code : codes) {
    SCOPED_TRACE(code);
    // Error codes serve directly as message numbers in the host's file, from 0 for NO_ERROR
    // upwards.
    Message m = Get(code, "QLV001.MSG");
    EXPECT_EQ(m.rc, NO_ERROR);
    // An identifier such as "QLV0034: " and the line end make 10 bytes together, so a message with
    // no words of its own fails.
    EXPECT_GT(m.text.size(), 10u);
    EXPECT_EQ(m.text.back(), '\n');
  }
}

TEST_F(MessagesTest, ANameWithoutADirectoryIsLookedForAlongDpath) {
  scratch_.MakeDir("First");
  scratch_.MakeDir("Second");
  scratch_.MakeDir("Second/Deeper");
  scratch_.WriteFile("Second/App.msg", "APP\nAPP0001I: from Second\n");
  scratch_.WriteFile("Second/Deeper/App.msg", "APP\nAPP0001I: from Deeper\n");
  scratch_.MakeDir("First/APP.MSG");  // a directory of that name is passed over
  struct Case {
    const char* dpath;
    const char* file;
    // The text tells which copy answered. In the last case Deeper\App.msg is taken from the
    // current directory, where it does not exist, although it would be found below the DPATH
    // entry.
    const char* text;
  } cases[] = {
      {"T:\\First;T:\\Missing;T:\\Second", "APP.MSG", "from Second\n"},
      {"T:\\Second\\Deeper;T:\\Second", "app.msg", "from Deeper\n"},
      {"", "App.msg", "QLV0318: The message file App.msg cannot be found or read.\n"},
      // A name with a directory is opened as named, never looked for.
      {"T:\\Second", "Second\\Deeper\\App.msg", "from Deeper\n"},
      {"T:\\Second", "Deeper\\App.msg",
       "QLV0318: The message file Deeper\\App.msg cannot be found or read.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpath);
    dpath_.Set(c.dpath);
    EXPECT_EQ(Get(1, c.file).text, c.text);
  }
  // A Linux list, split at its colons.
  dpath_.Set(("/nowhere:" + scratch_.Path("Second/Deeper")).c_str());
  EXPECT_EQ(Get(1, "App.msg").text, "from Deeper\n");

  // Hundreds of entries that all miss still answer at once.
  std::string many;
  for (int i = 0; i < 500; ++i) many += "T:\\Missing" + std::to_string(i) + ";";
  many += "T:\\Second";
  dpath_.Set(many.c_str());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Get(1, "App.msg").text, "from Second\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(MessagesTest, MessagesAcrossTheReadBuffersEdgesAreFoundWhole) {
  // Lines of every length from 1 to 97 bytes put message lines at every
  // offset of the file's read buffer, more than once.
  std::string file = "CUT\n";
  std::vector<std::string> texts;
  for (int n = 0; n < 3000; ++n) {
    // For n = 100 the message is four times 'w', then a second line of nine 'z'. When n is a
    // multiple of 13 the second line is empty. The longest text is 111 bytes, so none is cut by
    // Get's 500-byte buffer.
    std::string text(static_cast<size_t>(n % 97 + 1), static_cast<char>('a' + n % 26));
    text += "\n" + std::string(static_cast<size_t>(n % 13), 'z') + "\n";
    char head[16];
    // Type I, so the delivered text has no identifier and equals the stored one. Numbers below
    // 3000 fit the four digits.
    std::snprintf(head, sizeof head, "CUT%04dI: ", n);
    file += head + text;
    texts.push_back(text);
  }
  scratch_.WriteFile("CUT.MSG", file);
  for (int n = 0; n < 3000; ++n) {
    Message m = Get(static_cast<ULONG>(n), "CUT.MSG");
    ASSERT_EQ(m.rc, NO_ERROR) << n;
    ASSERT_EQ(m.text, texts[static_cast<size_t>(n)]) << n;
  }
}

TEST_F(MessagesTest, AHugeFileIsReadInBoundedMemory) {
  // 100 MB: a header, then one line of zero bytes (the file is sparse),
  // then the message asked for.
  const off_t size = 100LL * 1024 * 1024;
  std::string path = scratch_.Path("HUGE.MSG");
  scratch_.WriteFile("HUGE.MSG", "BIG\nBIG0001I: first\n");
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  // The leading line end closes the line of zeros; without it BIG0002E would not stand at the
  // start of a line.
  const std::string last = "\nBIG0002E: at the end\n";
  ASSERT_EQ(pwrite(fd, last.data(), last.size(), size), static_cast<ssize_t>(last.size()));
  close(fd);

  // ru_maxrss is the peak so far and never falls, so the difference is what these calls added to
  // it. The limit of 8 MB is far below the 100 MB that loading the file whole would take.
  struct rusage before {};
  getrusage(RUSAGE_SELF, &before);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Get(2, "HUGE.MSG").text, "BIG0002: at the end\n");
  // A missing number forces a read through to the end of the file.
  EXPECT_EQ(Get(3, "HUGE.MSG").rc, ERROR_MR_MID_NOT_FOUND);
  Message first = Get(1, "HUGE.MSG");  // runs on into the zeros: cut
  EXPECT_EQ(first.rc, ERROR_MR_MSG_TOO_LONG);
  EXPECT_EQ(first.text.substr(0, 6), "first\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 8 * 1024);  // KB
}

TEST_F(MessagesTest, TheReturnedLengthIsSetOnEveryPath) {
  char buffer[16];
  // Set to 12345 again before each call, since the 0 left by the previous one would hide a path
  // that does not write it.
  ULONG length = 12345;
  // X.MSG is never written, so without the fault the answer would be ERROR_MR_UN_ACC_MSGF.
  ktx::ArmFault("DosGetMessage", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(DosGetMessage(nullptr, 0, buffer, sizeof buffer, 1, "X.MSG", &length),
            ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(length, 0u);
  ktx::DisarmAllFaults();
  length = 12345;
  EXPECT_EQ(DosGetMessage(nullptr, 0, nullptr, 16, 1, "X.MSG", &length), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(length, 0u);
  length = 12345;
  // A null insertion table is refused only together with a count above 0; with a count of 0, as in
  // the other calls here, it is accepted.
  EXPECT_EQ(DosGetMessage(nullptr, 2, buffer, 16, 1, "X.MSG", &length), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(length, 0u);
  length = 12345;
  EXPECT_EQ(DosGetMessage(nullptr, 0, buffer, 16, 1, nullptr, &length), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(length, 0u);
}

}  // namespace
