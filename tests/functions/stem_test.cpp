// Stem variable output through the variable pool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "frame/stem.h"
#include "frame/stem_feed.h"
#include "support/interpreter.h"

namespace {

using namespace tavin;
using tavin_test::Interpreter;

class StemTest : public ::testing::Test {
 protected:
  void SetUp() override { Interpreter().Reset(); }

  bool Prepare(const std::string& name, size_t capacity = 261) {
    return PrepareStem(stem_, name.data(), static_cast<ULONG>(name.size()), capacity);
  }

  StemOutput stem_;
};

TEST_F(StemTest, NamesAreUppercasedAndDottedOnce) {
  for (const char* name : {"files", "files.", "Files"}) {
    SCOPED_TRACE(name);
    Interpreter().Reset();
    ASSERT_TRUE(Prepare(name));
    ASSERT_TRUE(SetStemItem(stem_, "one", 3, false));
    ASSERT_TRUE(SetStemCount(stem_));
    EXPECT_EQ(Interpreter().Get("FILES.1"), "one");
    EXPECT_EQ(Interpreter().Get("FILES.0"), "1");
  }
  ASSERT_TRUE(Prepare("a.b"));
  ASSERT_TRUE(SetStemItem(stem_, "x", 1, false));
  EXPECT_TRUE(Interpreter().Has("A.B.1"));
}

// The index is counted on in its digits: every element up to past 10,000
// has its own number in the set order, across each change of length, and
// elements set after the count go on from it.
TEST_F(StemTest, IndexGrowsWithoutLeadingZeros) {
  ASSERT_TRUE(Prepare("s"));
  for (int i = 0; i < 10001; ++i) ASSERT_TRUE(SetStemItem(stem_, "v", 1, false));
  ASSERT_TRUE(SetStemCount(stem_));
  EXPECT_EQ(Interpreter().Get("S.0"), "10001");
  ASSERT_TRUE(SetStemItem(stem_, "w", 1, false));
  const std::vector<std::string>& order = Interpreter().set_order;
  ASSERT_EQ(order.size(), 10003u);
  for (int i = 1; i <= 10001; ++i) ASSERT_EQ(order[i - 1], "S." + std::to_string(i));
  EXPECT_EQ(order[10001], "S.0");
  EXPECT_EQ(order[10002], "S.10002");
  EXPECT_EQ(Interpreter().Get("S.10002"), "w");
}

TEST_F(StemTest, AnEmptyListSetsOnlyTheCount) {
  ASSERT_TRUE(Prepare("files"));
  ASSERT_TRUE(SetStemCount(stem_));
  EXPECT_EQ(Interpreter().set_order, std::vector<std::string>{"FILES.0"});
  EXPECT_EQ(Interpreter().Get("FILES.0"), "0");
}

TEST_F(StemTest, TrimDropsOneTrailingLineFeed) {
  struct Case {
    std::string value;
    bool trim;
    std::string stored;
  } cases[] = {
      {"line\n", true, "line"},     {"\n", true, ""},
      {"line\r\n", true, "line\r"}, {"two\n\n", true, "two\n"},
      {"line\n", false, "line\n"},  {"", true, ""},
  };
  ASSERT_TRUE(Prepare("s"));
  for (const Case& c : cases) {
    ASSERT_TRUE(SetStemItem(stem_, c.value.data(), static_cast<ULONG>(c.value.size()), c.trim));
    EXPECT_EQ(Interpreter().Get("S." + std::to_string(stem_.count)), c.stored);
  }
}

TEST_F(StemTest, RefusedNamesAreReported) {
  ASSERT_TRUE(Prepare("a b"));
  EXPECT_FALSE(SetStemItem(stem_, "x", 1, false));
  EXPECT_FALSE(SetStemCount(stem_));
  // The empty stem becomes ".", whose elements are no variable names.
  ASSERT_TRUE(Prepare(""));
  EXPECT_EQ(std::string(stem_.name), ".");
  EXPECT_FALSE(SetStemItem(stem_, "x", 1, false));
  EXPECT_TRUE(Interpreter().variables.empty());
}

TEST_F(StemTest, NamesThatCannotFitOrHoldAZeroAreRefusedUpFront) {
  // 261 bytes: the stem, its dot, ten digits and the zero byte must fit.
  EXPECT_TRUE(Prepare(std::string(249, 'a'), 261));
  EXPECT_FALSE(Prepare(std::string(250, 'a'), 261));
  EXPECT_TRUE(Prepare(std::string(249, 'a') + ".", 261));
  EXPECT_TRUE(Prepare(std::string(500, 'a'), 512));
  EXPECT_FALSE(Prepare(std::string(501, 'a'), 512));
  EXPECT_FALSE(Prepare(std::string("st\0em", 5)));
}

TEST_F(StemTest, SetVariableUsesTheExactName) {
  EXPECT_TRUE(SetVariable("EA.VAL", 6, "a\0b", 3));
  EXPECT_EQ(Interpreter().Get("EA.VAL"), std::string("a\0b", 3));
  EXPECT_FALSE(SetVariable(".1", 2, "x", 1));
}

// Elements made on another thread are set on this one, in the order made,
// and the making side is never more than the ring's batches ahead of what
// is set. A refused name stops the making side soon after; what a short
// list leaves in its last batch is set at the end; an element too long for
// a batch is not taken.
TEST_F(StemTest, AFeedSetsWhatAnotherThreadMadeInOrderWithinItsRing) {
  constexpr size_t kElements = 20000;
  constexpr size_t kMostAhead = (StemFeed::kBatches + 1) * StemBatch::kStemBatch;
  struct Case {
    const char* refused;  // nullptr: none
    size_t elements;
  } cases[] = {{nullptr, kElements}, {"S.1000", kElements}, {nullptr, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused ? c.refused : "none");
    Interpreter().Reset();
    ASSERT_TRUE(Prepare("s"));
    std::atomic<size_t> made{0};
    size_t set = 0, most_ahead = 0;
    Interpreter().refuse = [&](const std::string& name) {
      // Now and then slower than the making side, which then waits.
      if (++set % 1000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      most_ahead = std::max(most_ahead, made.load() - set);
      return c.refused != nullptr && name == c.refused;
    };
    StemFeed feed(stem_);
    std::thread maker([&] {
      for (size_t i = 1; i <= c.elements; ++i) {
        const std::string value = "v" + std::to_string(i) + std::string(i % 50, 'x');
        if (!feed.Add(value.data(), static_cast<ULONG>(value.size()), false)) break;
        made.fetch_add(1);
      }
      feed.Finish();
    });
    const bool all_set = feed.SetAll();
    maker.join();
    EXPECT_LE(most_ahead, kMostAhead);
    const std::vector<std::string>& order = Interpreter().set_order;
    if (c.refused == nullptr) {
      EXPECT_TRUE(all_set);
      ASSERT_EQ(order.size(), c.elements);
      for (size_t i = 1; i <= c.elements; i += 997) {
        ASSERT_EQ(order[i - 1], "S." + std::to_string(i));
        EXPECT_EQ(Interpreter().Get(order[i - 1]),
                  "v" + std::to_string(i) + std::string(i % 50, 'x'));
      }
      EXPECT_EQ(order.back(), "S." + std::to_string(c.elements));
    } else {
      EXPECT_FALSE(all_set);
      EXPECT_LE(made.load(), 1000 + kMostAhead);
      EXPECT_FALSE(Interpreter().Has("S.1000"));
      EXPECT_TRUE(Interpreter().Has("S.999"));
    }
  }
  Interpreter().Reset();
  ASSERT_TRUE(Prepare("s"));
  StemFeed feed(stem_);
  const std::string too_long(StemBatch::kLongestBatched + 1, 'x');
  EXPECT_FALSE(feed.Add(too_long.data(), static_cast<ULONG>(too_long.size()), false));
  feed.Finish();
  EXPECT_TRUE(feed.SetAll());
  EXPECT_TRUE(Interpreter().set_order.empty());
}

}  // namespace
