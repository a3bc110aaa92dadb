// File handles of the Linux host: opening by action and mode, reading,
// the file status, and handles that were never given out.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "host/dos.h"
#include "host/linux/core/fault.h"
#include "support/scratch.h"

namespace {

using tavin_test::ScratchDrive;

// Opens a file that is there and creates nothing: for a missing name the table below expects
// ERROR_FILE_NOT_FOUND.
constexpr ULONG kOpenExisting = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
// The share mode is not optional: the "no share mode" case below passes the access bits alone and
// expects ERROR_INVALID_PARAMETER. Both mode constants therefore carry one.
constexpr ULONG kReadOnly = OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY;
constexpr ULONG kReadWrite = OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE;

// Gives each test its own scratch drive holding Dir/Data.txt with 11 bytes. The tests mostly name
// it in another case, which also exercises the lookup that ignores case, while checks through
// scratch_ use the case on disk.
class FileIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ktx::DisarmAllFaults();
    scratch_.MakeDir("Dir");
    scratch_.WriteFile("Dir/Data.txt", "hello world");
  }
  // Runs even when an ASSERT leaves a test early, so a fault still armed at that point does not
  // reach the next test.
  void TearDown() override { ktx::DisarmAllFaults(); }

  // Leaves the handle and the action taken in handle_ and action_. A second call overwrites both,
  // so a test that still needs the first handle must copy it or close it before.
  APIRET Open(const std::string& name, ULONG flags, ULONG mode, ULONG size = 0,
              ULONG attribute = FILE_NORMAL) {
    // Cleared first, so that a value left by an earlier open cannot pass for the result of this
    // one.
    handle_ = 0;
    action_ = 0;
    return DosOpen(name.c_str(), &handle_, &action_, size, attribute, flags, mode, nullptr);
  }
  std::string ReadAll(HFILE handle) {
    std::string text;
    // Smaller than the test file on purpose: "hello world" arrives as 4, 4 and 3 bytes, and the
    // read that then gets 0 ends the loop.
    char chunk[4];
    ULONG got = 0;
    // An error ends the loop just as the end of the file does, so a failed read shows up only as
    // missing text in the caller's comparison.
    while (DosRead(handle, chunk, sizeof chunk, &got) == NO_ERROR && got > 0) {
      text.append(chunk, got);
    }
    return text;
  }

  ScratchDrive scratch_;
  HFILE handle_ = 0;
  ULONG action_ = 0;
};

TEST_F(FileIoTest, OpensByActionAndAnswersTheHostCodes) {
  struct Case {
    const char* label;
    std::string name;
    ULONG flags;
    ULONG mode;
    APIRET rc;
    // Compared only when the open succeeds; the 0 in the refused cases is a filler.
    ULONG action;
    const char* file;     // the file looked at afterwards
    const char* content;  // its content then; null: it does not exist
  } cases[] = {
      {"open existing", "T:\\DIR\\DATA.TXT", kOpenExisting, kReadOnly, NO_ERROR, FILE_EXISTED,
       "Dir/Data.txt", "hello world"},
      {"linux path", scratch_.Path("Dir/data.txt"), kOpenExisting, kReadOnly, NO_ERROR,
       FILE_EXISTED, "Dir/Data.txt", "hello world"},
      {"missing, fail if new", "dir\\none.txt", kOpenExisting, kReadOnly, ERROR_FILE_NOT_FOUND, 0,
       "Dir/none.txt", nullptr},
      {"missing directory", "nodir\\none.txt", kOpenExisting, kReadOnly, ERROR_PATH_NOT_FOUND, 0,
       "nodir", nullptr},
      {"a directory", "Dir", kOpenExisting, kReadOnly, ERROR_ACCESS_DENIED, 0, "Dir/Data.txt",
       "hello world"},
      {"a drive root", "T:\\", kOpenExisting, kReadOnly, ERROR_ACCESS_DENIED, 0, "Dir/Data.txt",
       "hello world"},
      {"create if new", "dir\\new.txt", OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
       kReadWrite, NO_ERROR, FILE_CREATED, "Dir/new.txt", ""},
      {"fail if exists", "dir\\data.txt", OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
       kReadWrite, ERROR_ACCESS_DENIED, 0, "Dir/Data.txt", "hello world"},
      {"replace", "dir\\data.txt", OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
       OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_WRITEONLY, NO_ERROR, FILE_TRUNCATED, "Dir/Data.txt",
       ""},
      {"wildcard", "dir\\*.txt", kOpenExisting, kReadOnly, ERROR_INVALID_NAME, 0, "Dir/*.txt",
       nullptr},
      {"no action", "dir\\data.txt", 0, kReadOnly, ERROR_INVALID_PARAMETER, 0, "Dir/Data.txt",
       "hello world"},
      {"bad access", "dir\\data.txt", kOpenExisting, OPEN_SHARE_DENYNONE | 3,
       ERROR_INVALID_PARAMETER, 0, "Dir/Data.txt", "hello world"},
      {"no share mode", "dir\\data.txt", kOpenExisting, OPEN_ACCESS_READONLY,
       ERROR_INVALID_PARAMETER, 0, "Dir/Data.txt", "hello world"},
      {"replace read-only", "dir\\data.txt", OPEN_ACTION_REPLACE_IF_EXISTS, kReadOnly,
       ERROR_INVALID_PARAMETER, 0, "Dir/Data.txt", "hello world"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Written anew for each case, because "replace" leaves the file empty and the cases after it
    // expect the full text.
    scratch_.WriteFile("Dir/Data.txt", "hello world");
    ASSERT_EQ(Open(c.name, c.flags, c.mode), c.rc);
    if (c.rc == NO_ERROR) {
      EXPECT_NE(handle_, 0u);
      EXPECT_EQ(action_, c.action);
      EXPECT_EQ(DosClose(handle_), NO_ERROR);
    }
    // A refused open must not leave a file behind, so the disk is checked after failures as well
    // as after successes.
    if (c.content == nullptr) {
      EXPECT_FALSE(scratch_.Exists(c.file));
    } else {
      EXPECT_EQ(scratch_.ReadFile(c.file), c.content);
    }
  }
}

TEST_F(FileIoTest, ReadDeliversWhatIsThereAndAShortCountAtTheEnd) {
  ASSERT_EQ(Open("dir\\data.txt", kOpenExisting, kReadOnly), NO_ERROR);
  char buffer[64];
  // No read in this test can deliver 99 bytes, so a count that was not written is noticed.
  ULONG got = 99;
  EXPECT_EQ(DosRead(handle_, buffer, 5, &got), NO_ERROR);
  EXPECT_EQ(std::string(buffer, got), "hello");
  // Asks for 64 bytes where 6 are left: the short count is a success. The next read gets 0 bytes,
  // also with NO_ERROR, so callers must tell the end by the count and not by the code.
  EXPECT_EQ(DosRead(handle_, buffer, sizeof buffer, &got), NO_ERROR);
  EXPECT_EQ(std::string(buffer, got), " world");
  EXPECT_EQ(DosRead(handle_, buffer, sizeof buffer, &got), NO_ERROR);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(DosRead(handle_, buffer, 0, &got), NO_ERROR);
  EXPECT_EQ(DosRead(handle_, buffer, 1, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosClose(handle_), NO_ERROR);
}

TEST_F(FileIoTest, ReadAtLeavesTheFilePointerAndIsShortOnlyAtTheEnd) {
  ASSERT_EQ(Open("dir\\data.txt", kOpenExisting, kReadOnly), NO_ERROR);
  char buffer[64];
  ULONG got = 99;
  // Offset 6 is the "w" of "hello world". Three bytes from there are "wor", and a request for 64
  // gets the 5 that remain.
  EXPECT_EQ(DosReadAt(handle_, 6, buffer, 3, &got), NO_ERROR);
  EXPECT_EQ(std::string(buffer, got), "wor");
  EXPECT_EQ(DosReadAt(handle_, 6, buffer, sizeof buffer, &got), NO_ERROR);
  EXPECT_EQ(std::string(buffer, got), "world");
  // An offset past the 11 bytes is no error; it delivers nothing, like a read at the end.
  EXPECT_EQ(DosReadAt(handle_, 100, buffer, sizeof buffer, &got), NO_ERROR);
  EXPECT_EQ(got, 0u);
  // Shows that the reads at offsets left the file pointer at 0: a plain read still starts with
  // "hello".
  EXPECT_EQ(DosRead(handle_, buffer, 5, &got), NO_ERROR);
  EXPECT_EQ(std::string(buffer, got), "hello");
  EXPECT_EQ(DosReadAt(handle_, 0, buffer, 0, &got), NO_ERROR);
  EXPECT_EQ(DosReadAt(handle_, 0, buffer, 1, nullptr), ERROR_INVALID_PARAMETER);
  // The largest 64-bit offset is refused as a parameter, unlike offset 100, which merely lies past
  // the end.
  EXPECT_EQ(DosReadAt(handle_, ~0ull, buffer, 1, &got), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosClose(handle_), NO_ERROR);
  EXPECT_EQ(DosReadAt(handle_, 0, buffer, 1, &got), ERROR_INVALID_HANDLE);
}

TEST_F(FileIoTest, WriteOnlyHandleRefusesReads) {
  // The open itself succeeds; the access mode is enforced when the read is made.
  ASSERT_EQ(Open("dir\\data.txt", kOpenExisting, OPEN_SHARE_DENYNONE | OPEN_ACCESS_WRITEONLY),
            NO_ERROR);
  char buffer[4];
  ULONG got = 0;
  EXPECT_EQ(DosRead(handle_, buffer, sizeof buffer, &got), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosClose(handle_), NO_ERROR);
}

TEST_F(FileIoTest, CreateTakesTheInitialSizeAndAttributes) {
  // The attribute applies to the file and not to this handle: a read-write open that creates a
  // read-only file succeeds.
  ASSERT_EQ(Open("dir\\Made.BIN", OPEN_ACTION_CREATE_IF_NEW, kReadWrite, 100, FILE_READONLY),
            NO_ERROR);
  FILESTATUS3 status{};
  ASSERT_EQ(DosQueryFileInfo(handle_, FIL_STANDARD, &status, sizeof status), NO_ERROR);
  EXPECT_EQ(status.cbFile, 100u);
  // Masked, so that other attribute bits, such as FILE_ARCHIVED, do not decide the result.
  EXPECT_EQ(status.attrFile & (FILE_READONLY | FILE_DIRECTORY), FILE_READONLY);
  EXPECT_EQ(DosClose(handle_), NO_ERROR);
  struct stat st {};
  // Linux compares names by case, so this succeeds only if the new file kept the case it was
  // given, inside the existing "Dir".
  ASSERT_EQ(stat(scratch_.Path("Dir/Made.BIN").c_str(), &st), 0);  // as written
  // 0222 covers the write bits of owner, group and others; a read-only file has none of them.
  EXPECT_EQ(st.st_mode & 0222, 0u);
}

TEST_F(FileIoTest, QueryFileInfoAnswersTheStatusOfTheOpenFile) {
  ASSERT_EQ(Open("DIR\\DATA.TXT", kOpenExisting, kReadOnly), NO_ERROR);
  FILESTATUS3 status{};
  ASSERT_EQ(DosQueryFileInfo(handle_, FIL_STANDARD, &status, sizeof status), NO_ERROR);
  EXPECT_EQ(status.cbFile, 11u);
  EXPECT_EQ(status.attrFile, ULONG{FILE_ARCHIVED});
  EXPECT_NE(status.fdateLastWrite.value, 0);
  // A buffer too small for the whole record is refused rather than filled in part.
  EXPECT_EQ(DosQueryFileInfo(handle_, FIL_STANDARD, &status, 23), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(DosQueryFileInfo(handle_, FIL_QUERYFULLNAME, &status, sizeof status),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosClose(handle_), NO_ERROR);
}

TEST_F(FileIoTest, HandlesNeverGivenOutOrClosedAreInvalid) {
  char buffer[4];
  ULONG got = 0;
  FILESTATUS3 status{};
  // 1 and 2 are also Linux's descriptors for standard output and error, so a host that passed
  // handles straight to the system would close them here. ~0 tries the top of the range.
  for (HFILE bad : {HFILE{0}, HFILE{1}, HFILE{2}, HFILE{777}, ~HFILE{0}}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(DosClose(bad), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosRead(bad, buffer, sizeof buffer, &got), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosQueryFileInfo(bad, FIL_STANDARD, &status, sizeof status), ERROR_INVALID_HANDLE);
  }
  ASSERT_EQ(Open("dir\\data.txt", kOpenExisting, kReadOnly), NO_ERROR);
  // Copied because the next Open clears handle_.
  HFILE first = handle_;
  EXPECT_EQ(DosClose(first), NO_ERROR);
  EXPECT_EQ(DosClose(first), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosRead(first, buffer, sizeof buffer, &got), ERROR_INVALID_HANDLE);
  // The freed slot is the next one given out.
  ASSERT_EQ(Open("dir\\data.txt", kOpenExisting, kReadOnly), NO_ERROR);
  // A closed handle's number can come back for another open, so a stale copy may then name that
  // file instead of being invalid.
  EXPECT_EQ(handle_, first);
  EXPECT_EQ(DosClose(handle_), NO_ERROR);
}

TEST_F(FileIoTest, InjectedFaultsAnswerTheirCodeAndLeaveNothingOpen) {
  ktx::ArmFault("DosOpen", ERROR_TOO_MANY_OPEN_FILES);
  // The file exists and opens normally two lines on, so this code can come only from the armed
  // fault.
  EXPECT_EQ(Open("dir\\data.txt", kOpenExisting, kReadOnly), ERROR_TOO_MANY_OPEN_FILES);
  ktx::DisarmAllFaults();
  ASSERT_EQ(Open("dir\\data.txt", kOpenExisting, kReadOnly), NO_ERROR);
  ktx::ArmFault("DosRead", ERROR_ACCESS_DENIED);
  char buffer[4];
  ULONG got = 0;
  EXPECT_EQ(DosRead(handle_, buffer, sizeof buffer, &got), ERROR_ACCESS_DENIED);
  ktx::DisarmAllFaults();
  // The failed read must not have moved the file pointer: the whole text is still delivered from
  // its start.
  EXPECT_EQ(ReadAll(handle_), "hello world");
  EXPECT_EQ(DosClose(handle_), NO_ERROR);
}

// A named pipe is no file to wait on: opening it answers at once, whether
// or not another program has its other end open.
TEST_F(FileIoTest, NamedPipeOpensWithoutWaitingForAWriter) {
  ASSERT_EQ(mkfifo(scratch_.Path("fifo").c_str(), 0600), 0);
  // A thread cannot be joined with a time limit, so the result travels through a promise whose
  // future can be waited on for a bounded time.
  std::promise<APIRET> opened;
  std::future<APIRET> answer = opened.get_future();
  HFILE handle = 0;
  std::thread opener([&] {
    ULONG action = 0;
    opened.set_value(
        DosOpen("fifo", &handle, &action, 0, FILE_NORMAL, kOpenExisting, kReadOnly, nullptr));
  });
  // On Linux a plain open of a pipe for reading blocks until a writer comes. Three seconds without
  // an answer count as blocked.
  bool waited = answer.wait_for(std::chrono::seconds(3)) != std::future_status::ready;
  if (waited) {
    // Let the blocked open go, so that the test can end.
    int writer = open(scratch_.Path("fifo").c_str(), O_WRONLY | O_NONBLOCK);
    // Joined on both branches before any assertion can leave the test, since destroying a thread
    // not yet joined ends the program. The join also makes the handle written by the thread
    // readable here.
    opener.join();
    if (writer >= 0) close(writer);
  } else {
    opener.join();
  }
  EXPECT_FALSE(waited) << "DosOpen waited for a writer";
  ASSERT_EQ(answer.get(), NO_ERROR);
  FILESTATUS3 status{};
  EXPECT_EQ(DosQueryFileInfo(handle, FIL_STANDARD, &status, sizeof status), NO_ERROR);
  EXPECT_EQ(status.cbFile, 0u);
  char buffer[4];
  ULONG got = 99;
  // With no writer the pipe is at its end, so the read answers 0 bytes at once.
  EXPECT_EQ(DosRead(handle, buffer, sizeof buffer, &got), NO_ERROR);
  EXPECT_EQ(got, 0u);
  // A pipe has no offsets to read at, not even for nothing.
  EXPECT_EQ(DosReadAt(handle, 0, buffer, 0, &got), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosClose(handle), NO_ERROR);
}

TEST_F(FileIoTest, ThreadsOpenReadAndCloseTheirOwnHandles) {
  for (int t = 0; t < 8; ++t) {
    // Each file differs in length and letter, from 100 times "a" in f0 to 107 times "h" in f7, so
    // a read through another thread's handle cannot go unnoticed.
    scratch_.WriteFile("f" + std::to_string(t), std::string(100 + t, 'a' + t));
  }
  std::vector<std::thread> threads;
  // One counter for each thread, so no lock is needed; they are read only after all threads are
  // joined.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &wrong] {
      std::string name = "f" + std::to_string(t);
      for (int round = 0; round < 200; ++round) {
        HFILE handle = 0;
        ULONG action = 0;
        if (DosOpen(name.c_str(), &handle, &action, 0, FILE_NORMAL, kOpenExisting, kReadOnly,
                    nullptr) != NO_ERROR) {
          ++wrong[t];
          // Without a handle there is nothing to read or close, so the round counts as one
          // failure.
          continue;
        }
        // Larger than the longest file, 107 bytes, so a single read takes in the whole content.
        char buffer[256];
        ULONG got = 0;
        if (DosRead(handle, buffer, sizeof buffer, &got) != NO_ERROR ||
            std::string(buffer, got) != std::string(100 + t, 'a' + t)) {
          ++wrong[t];
        }
        if (DosClose(handle) != NO_ERROR) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

}  // namespace
