// SysKTXVer, SysSleep and SysWaitNamedPipe: their argument forms, the
// version's format, long sleeps taken in steps, and the pipe wait's code.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frame/call.h"
#include "host/errors.h"
#include "host/linux/core/fault.h"
#include "host/linux/core/injected_values.h"
#include "support/environment.h"
#include "support/function_test.h"
#include "support/unix_socket.h"

// Runs three small system functions against the host layer and checks their return codes and
// result texts, and for sleeps and pipe waits also the time taken or the number of host calls.
// Injected values and armed faults replace the host's answers where real ones would depend on the
// machine or take too long; other tests use real waits and a real socket in the scratch directory.
// A service has to be armed before the Invoke that is to meet it.
extern "C" RexxFunctionHandler SYSKTXVER, SYSSLEEP, SYSWAITNAMEDPIPE;

namespace {

using tavin::CALL_INCORRECT;
using tavin::CALL_VALID;
using namespace tavin_test;

class SystemFunctionTest : public FunctionTest {
 protected:
  void SetUp() override {
    scratch_.MakeDir("run");
    scratch_.MakeDir("run/ktx");
    scratch_.MakeDir("run/ktx/pipe");
  }

  // Lets every call of the service return at once with `code`.
  static void Answer(const char* service, APIRET code) { ktx::ArmFault(service, code); }

  // Leads the host to the scratch tree, so that \PIPE\SRV is looked up as run/ktx/pipe/Srv.
  // scratch_ belongs to the base class and is therefore constructed before this member needs its
  // path.
  ScopedSetting runtime_{"XDG_RUNTIME_DIR", scratch_.Path("run").c_str()};
};

TEST_F(SystemFunctionTest, VersionShowsTheMajorNumberOverTenAndTwoMinorDigits) {
  struct Case {
    uint64_t kernel_major, kernel_minor;
    const char* text;
  } cases[] = {
      {2, 30, "2.30"}, {2, 0, "2.00"}, {2, 5, "2.05"},
      {6, 18, "6.18"}, {6, 1, "6.01"}, {4, 100, "4.100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The values stand in the order major, minor. The minor number is padded to two digits but not
    // cut down to them: 6 and 1 give "6.01", 4 and 100 give "4.100".
    ktx::InjectValues("DosQuerySysInfo", {c.kernel_major, c.kernel_minor});
    CallResult r = Invoke(SYSKTXVER, {});
    EXPECT_EQ(r.rc, CALL_VALID);
    EXPECT_EQ(r.text, c.text);
  }
  EXPECT_EQ(Invoke(SYSKTXVER, {Arg("")}).rc, CALL_INCORRECT);
}

TEST_F(SystemFunctionTest, SleepTakesAWholeNumberOfSecondsNotBelowZero) {
  // With the host's sleep answered at once, a valid row such as "007" costs no seven seconds.
  Answer("DosSleep", NO_ERROR);
  struct Case {
    Arg seconds;
    ULONG rc;
  } cases[] = {
      {"0", CALL_VALID},
      {"-0", CALL_VALID},
      {"007", CALL_VALID},
      {"-1", CALL_INCORRECT},
      {"1.5", CALL_INCORRECT},
      {"", CALL_INCORRECT},
      {omitted, CALL_INCORRECT},
      {"abc", CALL_INCORRECT},
      {" 1", CALL_INCORRECT},
      {"+1", CALL_INCORRECT},
      {"1234567890", CALL_INCORRECT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds.value_or("(omitted)"));
    CallResult r = Invoke(SYSSLEEP, {c.seconds});
    EXPECT_EQ(r.rc, c.rc);
    if (c.rc == CALL_VALID) {
      EXPECT_EQ(r.text, "0");
    }
  }
  EXPECT_EQ(Invoke(SYSSLEEP, {}).rc, CALL_INCORRECT);
  EXPECT_EQ(Invoke(SYSSLEEP, {Arg("1"), Arg("1")}).rc, CALL_INCORRECT);
}

TEST_F(SystemFunctionTest, LongSleepsAreSleptWholeInStepsThatFitTheHost) {
  struct Case {
    const char* seconds;
    ULONG steps;
  } cases[] = {
      {"0", 1},        // passed on as 0 milliseconds
      {"4294967", 1},  // the longest step, 4294967000 ms
      {"4294968", 2},  // would overflow 32 bits as one count
      {"999999999", 233},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    // Arming again starts the call count anew, so each row sees its own steps alone. At 4294967
    // seconds a step, 999999999 seconds take 232 full steps and a shorter one, 233 in all.
    Answer("DosSleep", NO_ERROR);
    EXPECT_EQ(Invoke(SYSSLEEP, {Arg(c.seconds)}).text, "0");
    EXPECT_EQ(ktx::FaultCalls("DosSleep"), c.steps);
  }
  // A sleep the host ends early ends the whole sleep.
  Answer("DosSleep", ERROR_INTERRUPT);
  EXPECT_EQ(Invoke(SYSSLEEP, {Arg("999999999")}).text, "0");
  EXPECT_EQ(ktx::FaultCalls("DosSleep"), 1u);
}

TEST_F(SystemFunctionTest, SleepOfOneSecondTakesOneSecond) {
  // No fault is armed here, so this is a real sleep. The steady clock keeps a change of the system
  // time out of the measurement.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Invoke(SYSSLEEP, {Arg("1")}).text, "0");
  auto slept = std::chrono::steady_clock::now() - start;
  EXPECT_GE(slept, std::chrono::milliseconds(1000));
  EXPECT_LT(slept, std::chrono::milliseconds(1300));
}

TEST_F(SystemFunctionTest, WaitNamedPipeChecksItsArgumentsAndGivesTheHostCode) {
  // The socket has to live until the last row has run. It is named Srv and asked for as SRV, so
  // the rows also show that case does not matter. Plain is an ordinary file and gives 230 in spite
  // of its name being found.
  UnixSocket server(scratch_.Path("run/ktx/pipe/Srv"));
  scratch_.WriteFile("run/ktx/pipe/Plain", "");
  struct Case {
    std::vector<Arg> args;
    ULONG rc;
    const char* text;
  } cases[] = {
      {{Arg("\\PIPE\\SRV")}, CALL_VALID, "0"},
      {{Arg("\\PIPE\\SRV"), Arg("-1")}, CALL_VALID, "0"},
      {{Arg("\\PIPE\\SRV"), Arg("0")}, CALL_VALID, "0"},
      {{Arg("\\PIPE\\SRV"), Arg("007")}, CALL_VALID, "0"},
      {{Arg("\\PIPE\\Plain"), Arg("5000")}, CALL_VALID, "230"},
      {{Arg("\\PIPE\\None"), Arg("50")}, CALL_VALID, "3"},
      // A zero byte inside the name would cut it short to another pipe.
      {{Arg(std::string("\\PIPE\\SRV\0junk", 14)), Arg("5000")}, CALL_VALID, "123"},
      {{Arg("\\PIPE\\SRV"), Arg("-2")}, CALL_INCORRECT, ""},
      {{Arg("\\PIPE\\SRV"), Arg("abc")}, CALL_INCORRECT, ""},
      {{Arg("\\PIPE\\SRV"), Arg("")}, CALL_INCORRECT, ""},
      {{Arg("\\PIPE\\SRV"), omitted}, CALL_INCORRECT, ""},
      {{Arg("\\PIPE\\SRV"), Arg("1.5")}, CALL_INCORRECT, ""},
      {{Arg("")}, CALL_INCORRECT, ""},
      {{omitted, Arg("1")}, CALL_INCORRECT, ""},
  };
  for (const Case& c : cases) {
    // Reading args[0] unchecked relies on each row having at least one argument, if only an
    // omitted one; a row with an empty list would need a check here.
    SCOPED_TRACE(c.args[0].value_or("(omitted)") + " " +
                 (c.args.size() > 1 ? c.args[1].value_or("(omitted)") : "-"));
    CallResult r = Invoke(SYSWAITNAMEDPIPE, c.args);
    EXPECT_EQ(r.rc, c.rc);
    if (c.rc == CALL_VALID) {
      EXPECT_EQ(r.text, c.text);
    }
  }
}

TEST_F(SystemFunctionTest, WaitNamedPipeWithOneArgumentWaitsTheHostsDefault) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Invoke(SYSWAITNAMEDPIPE, {Arg("\\PIPE\\Nobody")}).text, "3");
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  EXPECT_LT(waited, std::chrono::milliseconds(1300));
  // -1 reaches the host as a wait without a limit.
  Answer("DosWaitNPipe", ERROR_SEM_TIMEOUT);
  // The armed answer is what lets this call return, since no such pipe exists to end an unlimited
  // wait. The host's code comes back as the result text, 121 for the timeout.
  EXPECT_EQ(Invoke(SYSWAITNAMEDPIPE, {Arg("\\PIPE\\Nobody"), Arg("-1")}).text, "121");
}

}  // namespace
