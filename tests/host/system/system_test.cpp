// The host's version, sleeping, and waiting for a named pipe: real sleeps
// on the monotonic clock, real Unix-domain sockets in a scratch pipe
// directory, and signals that end a wait early.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "host/dos.h"
#include "host/linux/core/fault.h"
#include "host/linux/core/injected_values.h"
#include "host/linux/system/pipe_names.h"
#include "support/environment.h"
#include "support/scratch.h"
#include "support/unix_socket.h"

namespace {

using Clock = std::chrono::steady_clock;
using tavin_test::ScopedSetting;
using tavin_test::ScratchDrive;
using tavin_test::UnixSocket;

// The cast drops the fraction, so a wait of 199.9 ms counts as 199 and fails a lower bound of 200.
// The clock is steady, so setting the system time during a test changes no result.
long MillisecondsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A handler that does nothing, as an interpreter's Ctrl-C handler does as
// far as the host can tell: it notes the signal and lets the call return.
void NoteSignal(int) {}

// Signals this thread `after` from now, and again at that interval until
// the scope ends: a single signal could come before the call under test
// has begun to wait, on a loaded machine, and be lost.
class SignalSoon {
 public:
  // The target is whichever thread constructs the object, so it must be made on the thread that
  // goes on to make the blocking call.
  explicit SignalSoon(std::chrono::milliseconds after) : target_(pthread_self()) {
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    action.sa_flags = SA_RESTART;  // as the interpreter's is; sleeps end all the same
    // The handler has to be in place before the thread below starts, since the default action of
    // SIGUSR1 would end the whole test process.
    sigaction(SIGUSR1, &action, &old_);
    thread_ = std::thread([this, after] {
      std::unique_lock<std::mutex> lock(mutex_);
      // With a predicate, wait_for returns false when the interval lapses with end_ still unset,
      // and each such lapse sends one signal. Once end_ is set it returns true and the loop ends.
      while (!ended_.wait_for(lock, after, [this] { return end_; })) {
        pthread_kill(target_, SIGUSR1);
      }
    });
  }
  // The order matters: end_ is set under the mutex so the thread cannot miss it between its check
  // and its wait, and the join comes before the old action is restored, because a signal sent
  // after that could meet the default action and kill the process.
  ~SignalSoon() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      end_ = true;
    }
    ended_.notify_all();
    thread_.join();
    sigaction(SIGUSR1, &old_, nullptr);
  }

 private:
  pthread_t target_;
  struct sigaction old_ {};
  std::mutex mutex_;
  std::condition_variable ended_;
  bool end_ = false;
  std::thread thread_;
};

class SystemHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared here as well as in TearDown, as tests leave values behind: the version test ends
    // with 5.4 still injected.
    ktx::DisarmAllFaults();
    ktx::ClearAllInjectedValues();
    scratch_.MakeDir("run");
    scratch_.MakeDir("run/ktx");
    scratch_.MakeDir("run/ktx/pipe");
  }
  void TearDown() override {
    ktx::DisarmAllFaults();
    ktx::ClearAllInjectedValues();
  }
  std::string PipePath(const std::string& name) const {
    return scratch_.Path("run/ktx/pipe/" + name);
  }

  ScratchDrive scratch_;
  // Takes its path from scratch_, so it must be declared after it; it is also destroyed first,
  // while the directory still exists.
  ScopedSetting runtime_{"XDG_RUNTIME_DIR", scratch_.Path("run").c_str()};
};

TEST_F(SystemHostTest, VersionIsTheKernelsMajorTimesTenAndItsMinor) {
  ULONG version[2] = {};
  // Kernel 6.18 must come back as 60 and 18: only the major number is multiplied by ten.
  ktx::InjectValues("DosQuerySysInfo", {6, 18});
  ASSERT_EQ(DosQuerySysInfo(QSV_VERSION_MAJOR, QSV_VERSION_MINOR, version, 8), NO_ERROR);
  EXPECT_EQ(version[0], 60u);
  EXPECT_EQ(version[1], 18u);

  ktx::ClearInjectedValues("DosQuerySysInfo");
  ASSERT_EQ(DosQuerySysInfo(QSV_VERSION_MAJOR, QSV_VERSION_MINOR, version, 8), NO_ERROR);
  EXPECT_GE(version[0], 30u);  // no Linux this runs on is older than 3.0
  EXPECT_EQ(version[0] % 10, 0u);

  ULONG one = 0;
  ktx::InjectValues("DosQuerySysInfo", {5, 4});
  // A range whose first and last index are equal yields one value, so four bytes are enough.
  EXPECT_EQ(DosQuerySysInfo(QSV_VERSION_MINOR, QSV_VERSION_MINOR, &one, 4), NO_ERROR);
  EXPECT_EQ(one, 4u);
  // Two values need eight bytes; seven is one short. The calls after it have room enough and fail
  // on the indexes instead: a reversed range, then an index that is not served.
  EXPECT_EQ(DosQuerySysInfo(QSV_VERSION_MAJOR, QSV_VERSION_MINOR, version, 7),
            ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(DosQuerySysInfo(QSV_VERSION_MINOR, QSV_VERSION_MAJOR, version, 8),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQuerySysInfo(1, 1, version, 8), ERROR_INVALID_PARAMETER);
}

TEST_F(SystemHostTest, ProcessorsAreThoseOfTheAffinity) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  ULONG processors = 0;
  ASSERT_EQ(DosQuerySysInfo(QSV_NUMPROCESSORS, QSV_NUMPROCESSORS, &processors, 4), NO_ERROR);
  // A process pinned to two of eight processors must see 2, not 8.
  EXPECT_EQ(processors, static_cast<ULONG>(CPU_COUNT(&set)));
  EXPECT_EQ(DosQuerySysInfo(QSV_NUMPROCESSORS, QSV_NUMPROCESSORS, &processors, 3),
            ERROR_BUFFER_OVERFLOW);
  ULONG items[16];
  // Both indexes are served in queries of their own, but a range running from one to the other is
  // refused as a parameter error, not as a short buffer.
  EXPECT_EQ(DosQuerySysInfo(QSV_VERSION_MAJOR, QSV_NUMPROCESSORS, items, sizeof items),
            ERROR_INVALID_PARAMETER);
}

TEST_F(SystemHostTest, SleepLastsItsTimeAndEndsOnAHandledSignal) {
  auto start = Clock::now();
  EXPECT_EQ(DosSleep(0), NO_ERROR);
  EXPECT_LT(MillisecondsSince(start), 50);

  start = Clock::now();
  EXPECT_EQ(DosSleep(200), NO_ERROR);
  long slept = MillisecondsSince(start);
  EXPECT_GE(slept, 200);
  // The lower bound is exact, as a sleep may not end early; the upper one leaves 250 ms for a
  // loaded machine.
  EXPECT_LT(slept, 450);

  start = Clock::now();
  {
    SignalSoon signal(std::chrono::milliseconds(100));
    EXPECT_EQ(DosSleep(60'000), ERROR_INTERRUPT);
  }
  EXPECT_LT(MillisecondsSince(start), 1000);
}

TEST_F(SystemHostTest, PipeDirectoryFollowsTheRuntimeDirectory) {
  EXPECT_EQ(ktx::PipeDirectory(), scratch_.Path("run") + "/ktx/pipe");
  // Trailing slashes are dropped, so the result holds no doubled separator.
  runtime_.Set((scratch_.Path("run") + "//").c_str());
  EXPECT_EQ(ktx::PipeDirectory(), scratch_.Path("run") + "/ktx/pipe");
  runtime_.Set(nullptr);
  EXPECT_EQ(ktx::PipeDirectory(), "/tmp/ktx-" + std::to_string(getuid()) + "/pipe");
  runtime_.Set("relative/dir");  // not usable: the fallback
  EXPECT_EQ(ktx::PipeDirectory(), "/tmp/ktx-" + std::to_string(getuid()) + "/pipe");
}

TEST_F(SystemHostTest, AListeningSocketIsFoundAtOnceByEveryFormOfItsName) {
  UnixSocket server(PipePath("Server"));
  scratch_.MakeDir("run/ktx/pipe/App");
  UnixSocket nested(PipePath("App/Channel"));
  UnixSocket elsewhere(scratch_.Path("elsewhere.sock"));
  ASSERT_EQ(symlink(scratch_.Path("elsewhere.sock").c_str(), scratch_.Path("link.sock").c_str()),
            0);
  const char* names[] = {
      "\\PIPE\\Server",       "\\pipe\\SERVER",     "\\PiPe/server",  "\\PIPE\\\\Server",
      "\\PIPE\\app\\CHANNEL", "T:\\elsewhere.sock", "elsewhere.sock", "T:/LINK.SOCK",
  };
  std::string linux_name = scratch_.Path("elsewhere.sock");
  for (const char* name : names) {
    SCOPED_TRACE(name);
    auto start = Clock::now();
    EXPECT_EQ(DosWaitNPipe(name, 5000), NO_ERROR);
    EXPECT_LT(MillisecondsSince(start), 200);
  }
  // An absolute Linux path works too. The wait has no limit, so a listener that was not found
  // would hang the test here.
  EXPECT_EQ(DosWaitNPipe(linux_name.c_str(), NP_INDEFINITE_WAIT), NO_ERROR);
}

TEST_F(SystemHostTest, NamesThatCanNeverBeAPipeAnswerAtOnce) {
  scratch_.WriteFile("run/ktx/pipe/Plain", "not a socket");
  scratch_.MakeDir("run/ktx/pipe/Dir");
  struct Case {
    const char* name;
    APIRET rc;
  } cases[] = {
      {"\\PIPE\\Plain", ERROR_BAD_PIPE},  {"\\PIPE\\plain", ERROR_BAD_PIPE},
      {"\\PIPE\\Dir", ERROR_BAD_PIPE},    {"\\PIPE\\", ERROR_INVALID_NAME},
      {"\\PIPE\\\\", ERROR_INVALID_NAME}, {"", ERROR_INVALID_NAME},
      {"Q:\\pipe", ERROR_INVALID_DRIVE},  {"T:\\a*b", ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto start = Clock::now();
    // Waiting without limit shows that the answer comes from the name or the file's kind, not from
    // a timeout that ran out.
    EXPECT_EQ(DosWaitNPipe(c.name, NP_INDEFINITE_WAIT), c.rc);
    EXPECT_LT(MillisecondsSince(start), 200);
  }
  EXPECT_EQ(DosWaitNPipe(nullptr, 0), ERROR_INVALID_PARAMETER);
}

// The code depends on what exists when time runs out: a socket file without a listener gives a
// timeout, no file gives path not found. "/PIPE/Bound" gives the latter although Bound exists in
// the pipe directory. The default wait is expected to last 1000 ms.
TEST_F(SystemHostTest, AWaitThatRunsOutSaysWhatStoodInTheWay) {
  UnixSocket bound_only(PipePath("Bound"), false);
  UnixSocket dead(PipePath("Dead"));
  dead.Close();  // the file stays, with nobody listening
  struct Case {
    const char* name;
    ULONG timeout;
    APIRET rc;
    long at_least_ms;
  } cases[] = {
      {"\\PIPE\\Bound", 300, ERROR_SEM_TIMEOUT, 300},
      {"\\PIPE\\Dead", 300, ERROR_SEM_TIMEOUT, 300},
      {"\\PIPE\\Missing", 300, ERROR_PATH_NOT_FOUND, 300},
      {"\\PIPE\\NoDir\\Missing", 100, ERROR_PATH_NOT_FOUND, 100},
      {"/PIPE/Bound", 100, ERROR_PATH_NOT_FOUND, 100},  // a Linux path
      {"\\PIPE\\Missing", NP_DEFAULT_WAIT, ERROR_PATH_NOT_FOUND, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.timeout));
    auto start = Clock::now();
    EXPECT_EQ(DosWaitNPipe(c.name, c.timeout), c.rc);
    long waited = MillisecondsSince(start);
    EXPECT_GE(waited, c.at_least_ms);
    // A 300 ms wait must end from 300 up to, but not including, 550 ms.
    EXPECT_LT(waited, c.at_least_ms + 250);
  }
}

TEST_F(SystemHostTest, AServerThatStartsDuringTheWaitIsFound) {
  std::string path = PipePath("Late");
  // Timed from before the server's thread starts, so that the server can
  // never listen less than 300 ms into the wait.
  auto start = Clock::now();
  std::thread starter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    UnixSocket late(path);
    // Keeps the socket listening from about 300 to 800 ms, since it closes when this scope ends;
    // the waiter has to notice it within that time.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  });
  EXPECT_EQ(DosWaitNPipe("\\PIPE\\LATE", 5000), NO_ERROR);
  long waited = MillisecondsSince(start);
  EXPECT_GE(waited, 300);
  // Allows up to 300 ms between the server's start and its discovery.
  EXPECT_LT(waited, 600);
  // The checks above do not return on failure, so the join is always reached; destroying a thread
  // still joinable would terminate the process.
  starter.join();
}

TEST_F(SystemHostTest, AWaitWithoutLimitEndsOnAHandledSignal) {
  auto start = Clock::now();
  {
    SignalSoon signal(std::chrono::milliseconds(200));
    // Nobody ever listens on this name, so only the signal can end the call.
    EXPECT_EQ(DosWaitNPipe("\\PIPE\\Nobody", NP_INDEFINITE_WAIT), ERROR_INTERRUPT);
  }
  EXPECT_LT(MillisecondsSince(start), 1000);
}

TEST_F(SystemHostTest, FaultsComeBackAsTheirCode) {
  // Without the fault this valid name would give path not found, so the code can only come from
  // the fault. Likewise the sleep below would last a minute, and the version query succeeds in its
  // own test.
  ktx::ArmFault("DosWaitNPipe", ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosWaitNPipe("\\PIPE\\x", 0), ERROR_INVALID_PARAMETER);
  ktx::ArmFault("DosSleep", ERROR_INTERRUPT);
  EXPECT_EQ(DosSleep(60'000), ERROR_INTERRUPT);
  ktx::ArmFault("DosQuerySysInfo", ERROR_INVALID_PARAMETER);
  ULONG version[2];
  EXPECT_EQ(DosQuerySysInfo(QSV_VERSION_MAJOR, QSV_VERSION_MINOR, version, 8),
            ERROR_INVALID_PARAMETER);
}

}  // namespace
