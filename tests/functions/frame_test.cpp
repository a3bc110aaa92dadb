// The call frame: the function table, registration, the argument count
// check, long results, the two brackets and fault injection.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "frame/brackets.h"
#include "frame/call.h"
#include "frame/table.h"
#include "host/dos.h"
#include "host/linux/core/fault.h"
#include "host/linux/core/harderror.h"
#include "host/win.h"
#include "support/interpreter.h"

extern "C" RexxFunctionHandler SYSLOADFUNCS, SYSDROPFUNCS, SYSCLS;

namespace {

using namespace tavin;
using tavin_test::Arg;
using tavin_test::Interpreter;
using tavin_test::Invoke;
using tavin_test::omitted;

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Interpreter().Reset();
    ktx::DisarmAllFaults();
  }
  void TearDown() override { ktx::DisarmAllFaults(); }
};

TEST_F(FrameTest, TableHoldsEveryFunctionInOrdinalOrder) {
  for (size_t i = 0; i < kFunctionCount; ++i) {
    EXPECT_EQ(kFunctionTable[i].ordinal, i + 1);
    EXPECT_EQ(std::strncmp(kFunctionTable[i].name, "Sys", 3), 0);
    EXPECT_LE(kFunctionTable[i].min_args, kFunctionTable[i].max_args);
  }
  EXPECT_STREQ(kFunctionTable[1].name, "SysCurpos");  // lower-case p
}

TEST_F(FrameTest, LoadRegistersEveryNameUnderTheLibraryAndDropRemovesThem) {
  auto loaded = Invoke(SYSLOADFUNCS, {});
  EXPECT_EQ(loaded.rc, CALL_VALID);
  EXPECT_EQ(loaded.text, "");
  ASSERT_EQ(Interpreter().registered.size(), kFunctionCount);
  for (const FunctionEntry& entry : kFunctionTable) {
    EXPECT_EQ(Interpreter().registered[entry.name], "TAVINLIB");
  }
  EXPECT_EQ(Interpreter().register_calls.front(), "SysCls");
  // A second load is harmless: every name stays as it was.
  EXPECT_EQ(Invoke(SYSLOADFUNCS, {}).rc, CALL_VALID);
  EXPECT_EQ(Interpreter().registered.size(), kFunctionCount);

  EXPECT_EQ(Invoke(SYSDROPFUNCS, {Arg("x")}).rc, CALL_INCORRECT);
  EXPECT_EQ(Interpreter().registered.size(), kFunctionCount);
  auto dropped = Invoke(SYSDROPFUNCS, {});
  EXPECT_EQ(dropped.rc, CALL_VALID);
  EXPECT_TRUE(Interpreter().registered.empty());
  // Dropping names that are not registered is still a valid call.
  EXPECT_EQ(Invoke(SYSDROPFUNCS, {}).rc, CALL_VALID);
}

TEST_F(FrameTest, LoadWithAnArgumentRegistersNothing) {
  EXPECT_EQ(Invoke(SYSLOADFUNCS, {Arg("")}).rc, CALL_INCORRECT);
  EXPECT_EQ(Invoke(SYSLOADFUNCS, {omitted}).rc, CALL_INCORRECT);
  EXPECT_TRUE(Interpreter().register_calls.empty());
}

TEST_F(FrameTest, OneArgumentOverTheMaximumIsIncorrect) {
  EXPECT_EQ(Invoke(SYSCLS, {omitted}).rc, CALL_INCORRECT);
}

// A call frame over a result buffer of the interpreter's size.
struct ResultFixture {
  char buffer[kResultBufferSize];
  RXSTRING result{kResultBufferSize, buffer};
  Call call{0, nullptr, &result};
};

TEST_F(FrameTest, LongResultsStayInPlaceUpTo256Bytes) {
  ResultFixture f;
  std::string value(256, 'v');
  f.call.ResultLong(value.data(), 256);
  EXPECT_EQ(f.result.strptr, f.buffer);
  EXPECT_EQ(f.result.strlength, 256u);
  EXPECT_EQ(std::string(f.buffer, 256), value);
}

TEST_F(FrameTest, LongResultsOver256BytesGetABlockOfTheirOwn) {
  ResultFixture f;
  std::string value(257, 'w');
  f.call.ResultLong(value.data(), 257);
  ASSERT_NE(f.result.strptr, f.buffer);
  EXPECT_EQ(f.result.strlength, 257u);
  EXPECT_EQ(std::string(f.result.strptr, 257), value);
  free(f.result.strptr);  // the interpreter's job
}

TEST_F(FrameTest, ARefusedBlockForALongResultGivesTwo) {
  ktx::ArmFault("DosAllocMem", ERROR_NOT_ENOUGH_MEMORY);
  ResultFixture f;
  std::string value(300, 'x');
  f.call.ResultLong(value.data(), 300);
  EXPECT_EQ(f.result.strptr, f.buffer);
  EXPECT_EQ(std::string(f.buffer, f.result.strlength), "2");
}

TEST_F(FrameTest, ResultsAreNeverWrittenPastTheSuppliedBuffer) {
  char buffer[kResultBufferSize + 1];
  buffer[kResultBufferSize] = '@';
  RXSTRING result{kResultBufferSize, buffer};
  Call call(0, nullptr, &result);
  std::string value(400, 'z');
  call.ResultBytes(value.data(), 400);
  EXPECT_EQ(result.strlength, kResultBufferSize);
  EXPECT_EQ(buffer[kResultBufferSize], '@');
}

TEST_F(FrameTest, ArgumentTerms) {
  char a[] = "abc";
  char empty[] = "";
  RXSTRING argv[3] = {{3, a}, {0, empty}, {0, nullptr}};
  char buffer[kResultBufferSize];
  RXSTRING result{kResultBufferSize, buffer};
  Call call(3, argv, &result);
  EXPECT_TRUE(call.Required(1));
  EXPECT_TRUE(call.Given(2));
  EXPECT_FALSE(call.NonEmpty(2));
  EXPECT_FALSE(call.Required(2));
  EXPECT_FALSE(call.Given(3));
  EXPECT_STREQ(call.Text(3), "");  // a counted argument that is omitted
  EXPECT_FALSE(call.Given(4));     // beyond the count
  EXPECT_EQ(call.Length(1), 3u);
}

TEST_F(FrameTest, AnchorBlockScopeKeepsAThreadsOwnBlock) {
  std::thread([] {
    HAB own = WinInitialize(0);
    ASSERT_NE(own, 0u);
    {
      AnchorBlockScope scope;
      EXPECT_EQ(scope.Handle(), own);
    }
    EXPECT_EQ(WinQueryAnchorBlock(HWND_DESKTOP), own);  // still held
    EXPECT_TRUE(WinTerminate(own));
  }).join();
}

TEST_F(FrameTest, AnchorBlockScopeEndsTheBlockItObtained) {
  std::thread([] {
    HAB used = 0;
    {
      AnchorBlockScope scope;
      used = scope.Handle();
      EXPECT_NE(used, 0u);
      EXPECT_EQ(WinQueryAnchorBlock(HWND_DESKTOP), used);
    }
    EXPECT_EQ(WinQueryAnchorBlock(HWND_DESKTOP), 0u);
    EXPECT_FALSE(WinTerminate(used));  // not the thread's any more
  }).join();
}

TEST_F(FrameTest, AnchorBlocksBelongToTheirThread) {
  HAB other = 0;
  std::thread([&] { other = WinInitialize(0); }).join();
  std::thread([&] {
    EXPECT_FALSE(WinTerminate(other));
    HAB mine = WinInitialize(0);
    EXPECT_NE(mine, other);
    EXPECT_EQ(WinInitialize(0), 0u);  // one per thread
    EXPECT_TRUE(WinTerminate(mine));
  }).join();
}

TEST_F(FrameTest, HardErrorSuppressionSwitchesPromptsOnAtItsEnd) {
  DosError(FERR_DISABLEHARDERR);
  {
    HardErrorSuppression suppression;
    EXPECT_TRUE(ktx::HardErrorsSuppressed());
  }
  EXPECT_FALSE(ktx::HardErrorsSuppressed());
}

TEST_F(FrameTest, FaultsFireAfterTheirSkipAndForTheirCount) {
  ktx::ArmFault("DosAllocMem", ERROR_NOT_ENOUGH_MEMORY, 1, 2);
  void* blocks[4] = {};
  APIRET codes[4];
  for (int i = 0; i < 4; ++i) codes[i] = DosAllocMem(&blocks[i], 16, PAG_COMMIT | PAG_WRITE);
  EXPECT_EQ(codes[0], NO_ERROR);
  EXPECT_EQ(codes[1], ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(codes[2], ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(codes[3], NO_ERROR);
  EXPECT_EQ(ktx::FaultCalls("DosAllocMem"), 4u);
  DosFreeMem(blocks[0]);
  DosFreeMem(blocks[3]);
  void* block = nullptr;
  EXPECT_EQ(DosAllocMem(&block, 0, PAG_COMMIT), ERROR_INVALID_PARAMETER);
}

// Blocks of a page or more start on a page boundary, whatever malloc's
// heap holds in front of them; all of them go back with free, as the
// interpreter releases result blocks.
TEST_F(FrameTest, LargeBlocksStartOnAPage) {
  for (ULONG size : {4096u, 4097u, 65536u, 200000u}) {
    SCOPED_TRACE(size);
    void* small = nullptr;
    ASSERT_EQ(DosAllocMem(&small, 24, PAG_COMMIT | PAG_WRITE), NO_ERROR);
    void* block = nullptr;
    ASSERT_EQ(DosAllocMem(&block, size, PAG_COMMIT | PAG_WRITE), NO_ERROR);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 4096, 0u);
    std::memset(block, 'x', size);
    std::free(block);
    std::free(small);
  }
}

// A large block given back is kept for the thread's next request of a
// similar size, whole: two blocks alive at once never share memory, a far
// smaller request gets a block of its own, and a kept block still goes
// back with free when it is handed on as a result.
TEST_F(FrameTest, AGivenBackBlockServesTheNextRequestOfItsSize) {
  void* first = nullptr;
  ASSERT_EQ(DosAllocMem(&first, 65535, PAG_COMMIT | PAG_WRITE), NO_ERROR);
  ASSERT_EQ(DosFreeMem(first), NO_ERROR);
  void* again = nullptr;
  ASSERT_EQ(DosAllocMem(&again, 65535, PAG_COMMIT | PAG_WRITE), NO_ERROR);
  EXPECT_EQ(again, first);
  void* other = nullptr;
  ASSERT_EQ(DosAllocMem(&other, 65535, PAG_COMMIT | PAG_WRITE), NO_ERROR);
  EXPECT_NE(other, again);
  std::memset(again, 'a', 65535);
  std::memset(other, 'b', 65535);
  EXPECT_EQ(static_cast<char*>(again)[65534], 'a');
  ASSERT_EQ(DosFreeMem(other), NO_ERROR);
  void* small = nullptr;
  ASSERT_EQ(DosAllocMem(&small, 8192, PAG_COMMIT | PAG_WRITE), NO_ERROR);
  EXPECT_NE(small, other);
  ASSERT_EQ(DosFreeMem(small), NO_ERROR);
  std::free(again);  // as the interpreter frees a result block
}

}  // namespace
