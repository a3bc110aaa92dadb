// SysGetMessage: its argument forms, the default file, insertion texts in
// argument order, and results in place or in a block of their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/call.h"
#include "host/errors.h"
#include "host/linux/core/fault.h"
#include "support/function_test.h"

// Calls the message function through Invoke with tables of arguments and compares the return code,
// the text and whether the result was allocated. The fixture first writes two small message files
// into the scratch directory, and the expected texts and lengths follow from their contents. Armed
// faults then force a failed allocation and a failed message service, which the files alone could
// not bring about.
extern "C" RexxFunctionHandler SYSGETMESSAGE;

namespace {

using tavin::CALL_INCORRECT;
using tavin::CALL_VALID;
using namespace tavin_test;

class MessageFunctionTest : public FunctionTest {
 protected:
  void SetUp() override {
    // The current directory comes first, so this file stands in for the
    // host's default one.
    scratch_.WriteFile("QLV001.MSG",
                       "QLV\n"
                       "QLV0000I: zero\n"
                       "QLV0034I: [%1]\n"
                       "QLV0035I: %1%2%3%4%5%6%7%8%9\n"
                       "QLV0256I: " +
                           std::string(255, 'a') +
                           "\n"
                           "QLV0257I: " +
                           std::string(256, 'b') +
                           "\n"
                           "QLV0500I: " +
                           std::string(600, 'c') + "\n");
    scratch_.WriteFile("OTHER.MSG", "OTH\nOTH0034W: %2 then %1\n");
  }
};

// Insertion texts must follow one another without a gap and number at most nine. An omitted one is
// refused, whereas an empty one is put in and turns "[%1]" into "[]". With no insertion text the
// %1 stays as it stands.
TEST_F(MessageFunctionTest, ArgumentsChooseTheFileAndTheInsertionTexts) {
  struct Case {
    std::vector<Arg> args;
    ULONG rc;
    const char* text;
  } cases[] = {
      {{Arg("34")}, CALL_VALID, "[%1]\n"},
      {{Arg("34"), Arg("")}, CALL_VALID, "[%1]\n"},
      {{Arg("34"), omitted, Arg("A:")}, CALL_VALID, "[A:]\n"},
      {{Arg("34"), omitted, Arg("")}, CALL_VALID, "[]\n"},
      {{Arg("034"), Arg("OTHER.MSG"), Arg("x"), Arg("y")}, CALL_VALID, "OTH0034: y then x\n"},
      {{Arg("0")}, CALL_VALID, "zero\n"},
      {{Arg("-0")}, CALL_VALID, "zero\n"},
      {{Arg("35"), omitted, Arg("1"), Arg("2"), Arg("3"), Arg("4"), Arg("5"), Arg("6"), Arg("7"),
        Arg("8"), Arg("9")},
       CALL_VALID,
       "123456789\n"},
      {{Arg("34"), omitted, omitted, Arg("x")}, CALL_INCORRECT, ""},
      {{Arg("34"), omitted, Arg("x"), omitted}, CALL_INCORRECT, ""},
      {{Arg("35"), omitted, Arg("1"), Arg("2"), Arg("3"), Arg("4"), Arg("5"), Arg("6"), Arg("7"),
        Arg("8"), Arg("9"), Arg("10")},
       CALL_INCORRECT,
       ""},
      {{Arg("-1")}, CALL_INCORRECT, ""},
      {{Arg("1.5")}, CALL_INCORRECT, ""},
      {{Arg("")}, CALL_INCORRECT, ""},
      {{Arg("abc")}, CALL_INCORRECT, ""},
      {{Arg("1234567890")}, CALL_INCORRECT, ""},
      {{omitted}, CALL_INCORRECT, ""},
      {{}, CALL_INCORRECT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.args.size() << " arguments, first "
                                      << (c.args.empty() ? "-" : c.args[0].value_or("(omitted)")));
    CallResult r = Invoke(SYSGETMESSAGE, c.args);
    EXPECT_EQ(r.rc, c.rc);
    // For refused calls the "" in the table is a filler and is not compared.
    if (c.rc == CALL_VALID) {
      EXPECT_EQ(r.text, c.text);
    }
  }
}

TEST_F(MessageFunctionTest, LongTextsGetABlockOfExactlyTheirLength) {
  struct Case {
    const char* number;
    size_t length;
    bool allocated;
  } cases[] = {
      {"256", 256, false},
      {"257", 257, true},
      {"500", 500, true},  // cut to the service's 500-byte buffer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    CallResult r = Invoke(SYSGETMESSAGE, {Arg(c.number)});
    EXPECT_EQ(r.rc, CALL_VALID);
    EXPECT_EQ(r.text.size(), c.length);
    EXPECT_EQ(r.allocated, c.allocated);
  }
  // The fault stays armed for both calls: 257 bytes need a block, so the result is "2", while 256
  // need none and still come back whole.
  ktx::ArmFault("DosAllocMem", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(Invoke(SYSGETMESSAGE, {Arg("257")}).text, "2");
  EXPECT_EQ(Invoke(SYSGETMESSAGE, {Arg("256")}).text.size(), 256u);
}

TEST_F(MessageFunctionTest, AFailingServiceLeavesItsTextAsTheResult) {
  EXPECT_EQ(Invoke(SYSGETMESSAGE, {Arg("7")}).text,
            "QLV0317: Message 7 is not in the message file QLV001.MSG.\n");
  EXPECT_EQ(Invoke(SYSGETMESSAGE, {Arg("7"), Arg("NONE.MSG")}).text,
            "QLV0318: The message file NONE.MSG cannot be found or read.\n");
  // The fault answers in place of the service, so no text is written and the result is empty, yet
  // the call still counts as valid.
  ktx::ArmFault("DosGetMessage", ERROR_NOT_ENOUGH_MEMORY);
  CallResult r = Invoke(SYSGETMESSAGE, {Arg("34")});
  EXPECT_EQ(r.rc, CALL_VALID);
  EXPECT_EQ(r.text, "");
}

}  // namespace
