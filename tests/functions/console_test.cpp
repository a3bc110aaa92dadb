// The console functions' argument rules and their answers when the video
// and keyboard services fail. Every service is made to fail here, so no
// test touches the terminal the tests may run in; the services themselves
// are tested on terminals of their own (tests/host/console/console_test.cpp, and
// the tmux tests).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/call.h"
#include "host/errors.h"
#include "host/linux/core/fault.h"
#include "support/function_test.h"

extern "C" RexxFunctionHandler SYSCLS, SYSCURPOS, SYSCURSTATE, SYSTEXTSCREENREAD, SYSTEXTSCREENSIZE,
    SYSGETKEY;

namespace {

using tavin::CALL_INCORRECT;
using tavin::CALL_VALID;
using namespace tavin_test;

const char* const kServices[] = {"VioScrollDn",   "VioSetCurPos",  "VioGetCurPos",
                                 "VioGetCurType", "VioSetCurType", "VioReadCharStr",
                                 "VioGetMode",    "VioWrtTTY",     "KbdCharIn"};

class ConsoleTest : public FunctionTest {
 protected:
  void SetUp() override {
    for (const char* service : kServices) ktx::ArmFault(service, ERROR_INVALID_HANDLE);
  }
  static ULONG ServiceCalls() {
    ULONG calls = 0;
    for (const char* service : kServices) calls += ktx::FaultCalls(service);
    return calls;
  }
};

struct IncorrectCall {
  RexxFunctionHandler* function;
  std::vector<Arg> args;
};

TEST_F(ConsoleTest, IncorrectCallsTouchNeitherScreenNorKeyboard) {
  const IncorrectCall cases[] = {
      {SYSCLS, {Arg("")}},
      {SYSCURPOS, {Arg("1")}},
      {SYSCURPOS, {Arg("1"), Arg("2"), Arg("3")}},
      {SYSCURPOS, {omitted, Arg("2")}},
      {SYSCURPOS, {Arg("1"), Arg("")}},
      {SYSCURPOS, {Arg("-1"), Arg("2")}},
      {SYSCURPOS, {Arg("1"), Arg("+2")}},
      {SYSCURPOS, {Arg("1.5"), Arg("2")}},
      {SYSCURPOS, {Arg(" 1"), Arg("2")}},
      {SYSCURPOS, {Arg("1234567890"), Arg("2")}},
      {SYSCURSTATE, {}},
      {SYSCURSTATE, {omitted}},
      {SYSCURSTATE, {Arg("")}},
      {SYSCURSTATE, {Arg("O")}},
      {SYSCURSTATE, {Arg("ONE")}},
      {SYSCURSTATE, {Arg("on"), Arg("off")}},
      {SYSTEXTSCREENREAD, {Arg("0")}},
      {SYSTEXTSCREENREAD, {Arg("0"), omitted}},
      {SYSTEXTSCREENREAD, {Arg("0"), Arg("0"), Arg("")}},
      {SYSTEXTSCREENREAD, {Arg("0"), Arg("0"), Arg("-1")}},
      {SYSTEXTSCREENREAD, {Arg("0"), Arg("0"), Arg("1"), Arg("1")}},
      {SYSTEXTSCREENSIZE, {Arg("1")}},
      {SYSGETKEY, {Arg("")}},
      {SYSGETKEY, {omitted}},
      {SYSGETKEY, {Arg("YES")}},
      {SYSGETKEY, {Arg("ECHO"), Arg("x")}},
  };
  for (const IncorrectCall& c : cases) {
    EXPECT_EQ(Invoke(c.function, c.args).rc, CALL_INCORRECT) << c.args.size();
  }
  EXPECT_EQ(ServiceCalls(), 0u);
}

// The services' codes are not looked at: each function answers in its own
// form from what the failing service left.
TEST_F(ConsoleTest, FailingServicesGiveResultsOfTheUsualForm) {
  const struct {
    RexxFunctionHandler* function;
    std::vector<Arg> args;
    const char* result;
  } cases[] = {
      {SYSCLS, {}, "0"},
      {SYSCURPOS, {}, "0 0"},
      {SYSCURPOS, {Arg("05"), Arg("10")}, "0 0"},
      {SYSCURSTATE, {Arg("oFF")}, "0"},
      {SYSCURSTATE, {Arg("On")}, "0"},
      {SYSTEXTSCREENREAD, {Arg("0"), Arg("0")}, ""},
      {SYSTEXTSCREENREAD, {Arg("0"), Arg("0"), Arg("70000")}, ""},
      {SYSTEXTSCREENSIZE, {}, "0 0"},
      {SYSGETKEY, {}, ""},
      {SYSGETKEY, {Arg("noecho")}, ""},
  };
  for (const auto& c : cases) {
    CallResult r = Invoke(c.function, c.args);
    EXPECT_EQ(r.rc, CALL_VALID);
    EXPECT_EQ(r.text, c.result);
  }
}

TEST_F(ConsoleTest, NoKeyIsNeitherEchoedNorHeld) {
  EXPECT_EQ(Invoke(SYSGETKEY, {Arg("Echo")}).text, "");
  EXPECT_EQ(ktx::FaultCalls("VioWrtTTY"), 0u);
  // Nothing was held: the next call reads the keyboard again.
  Invoke(SYSGETKEY, {});
  EXPECT_EQ(ktx::FaultCalls("KbdCharIn"), 2u);
}

}  // namespace
