// The console services on a pseudo-terminal: a child process whose
// controlling terminal is the pty's slave side runs the services, and the
// test is the terminal at the master side, reading what they write and
// typing and answering as a terminal does.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "host/errors.h"
#include "host/linux/console/input.h"
#include "host/linux/console/line_editor.h"
#include "host/linux/console/session.h"
#include "host/vio.h"

namespace {

using namespace std::chrono_literals;

// The child writes what it found as text into a pipe; the test reads it
// once the child has ended.
class PtyChild {
 public:
  PtyChild(const char* term, const std::function<void(FILE* report)>& body,
           const char* lang = "C") {
    int slave = -1;
    struct winsize size = {24, 80, 0, 0};
    EXPECT_EQ(openpty(&master_, &slave, nullptr, nullptr, &size), 0);
    int report[2];
    EXPECT_EQ(pipe(report), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(master_);
      close(report[0]);
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, STDIN_FILENO);
      dup2(slave, STDOUT_FILENO);
      close(slave);
      setenv("TERM", term, 1);
      setenv("LANG", lang, 1);
      unsetenv("LC_ALL");
      unsetenv("LC_CTYPE");
      unsetenv("TMUX");
      FILE* out = fdopen(report[1], "w");
      body(out);
      fclose(out);
      _exit(0);
    }
    close(slave);
    close(report[1]);
    report_ = report[0];
  }
  ~PtyChild() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(report_);
  }

  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // What the child writes to its terminal, read until `expected` has come
  // or `limit` has passed.
  std::string Output(const std::string& expected, std::chrono::milliseconds limit = 5s) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (text.find(expected) == std::string::npos || expected.empty()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      struct pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char chunk[256];
      ssize_t n = read(master_, chunk, sizeof chunk);
      if (n <= 0) break;
      text.append(chunk, static_cast<size_t>(n));
    }
    return text;
  }

  // The slave's modes, as the master side sees them.
  bool Canonical() {
    struct termios mode;
    return tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ICANON) != 0 &&
           (mode.c_lflag & ECHO) != 0;
  }
  bool WaitUntilRaw() {
    for (int i = 0; i < 500; ++i) {
      if (!Canonical()) return true;
      usleep(10000);
    }
    return false;
  }

  void Signal(int signal) { kill(pid_, signal); }

  // Waits until the child's report so far holds `expected`.
  bool Reported(const std::string& expected, std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (report_text_.find(expected) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      struct pollfd p = {report_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char chunk[256];
      ssize_t n = read(report_, chunk, sizeof chunk);
      if (n <= 0) return false;
      report_text_.append(chunk, static_cast<size_t>(n));
    }
    return true;
  }

  // The child's whole report; the wait status in `status`.
  std::string Finish(int* status = nullptr) {
    std::string text = report_text_;
    char chunk[256];
    ssize_t n;
    while ((n = read(report_, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
    int s = 0;
    waitpid(pid_, &s, 0);
    pid_ = -1;
    if (status != nullptr) *status = s;
    return text;
  }

 private:
  int master_ = -1;
  int report_ = -1;
  pid_t pid_ = -1;
  std::string report_text_;
};

void ReportKey(FILE* out) {
  KBDKEYINFO key = {};
  USHORT rc = KbdCharIn(&key, IO_WAIT, 0);
  std::fprintf(out, "%u %02X %02X %02X|", rc, key.chChar, key.chScan, key.fbStatus & 0x02);
  std::fflush(out);
}

TEST(ConsoleHost, KeysAreReadInRawModeAndTheModeIsRestored) {
  PtyChild child("xterm-256color", [](FILE* out) {
    for (int i = 0; i < 3; ++i) ReportKey(out);
    usleep(200000);
    ReportKey(out);
  });
  ASSERT_TRUE(child.WaitUntilRaw());
  // A key and the next in one write; an Escape alone after the short wait.
  child.Type("\x1b[1;5Cz");
  child.Type("\x1b");
  ASSERT_TRUE(child.Reported("0 1B 01 00|"));
  // Enter typed between two reads, when the terminal's own mode makes it
  // a line feed, is Enter all the same.
  child.Type("\r");
  EXPECT_EQ(child.Finish(), "0 E0 74 02|0 7A 2C 00|0 1B 01 00|0 0D 1C 00|");
  EXPECT_TRUE(child.Canonical());
}

// A key that comes before the terminal's answer to a position request is
// still a key to read afterwards.
TEST(ConsoleHost, PositionReportKeepsKeysTypedAhead) {
  PtyChild child("xterm-256color", [](FILE* out) {
    USHORT row = 99, column = 99;
    USHORT rc = VioGetCurPos(&row, &column, 0);
    std::fprintf(out, "%u %u %u|", rc, row, column);
    std::fflush(out);
    ReportKey(out);
    ReportKey(out);
  });
  EXPECT_NE(child.Output("\x1b[6n").find("\x1b[6n"), std::string::npos);
  child.Type("x\x1b[12;34Ry");
  EXPECT_EQ(child.Finish(), "0 11 33|0 78 2D 00|0 79 15 00|");
}

TEST(ConsoleHost, NoPositionReportGivesThePositionLastSet) {
  PtyChild child("xterm-256color", [](FILE* out) {
    VioSetCurPos(3, 4, 0);
    USHORT row = 99, column = 99;
    auto start = std::chrono::steady_clock::now();
    USHORT rc = VioGetCurPos(&row, &column, 0);
    auto waited = std::chrono::steady_clock::now() - start;
    std::fprintf(out, "%u %u %u %d", rc, row, column, waited < 2s ? 1 : 0);
  });
  EXPECT_NE(child.Output("\x1b[6n").find("\x1b[4;5H"), std::string::npos);
  EXPECT_EQ(child.Finish(), "121 3 4 1");
}

// Answers that come after the wait for them ran out are taken neither for
// the answer to a later request nor for keys.
TEST(ConsoleHost, LateReportsAreNeitherAnswersNorKeys) {
  PtyChild child("xterm-256color", [](FILE* out) {
    for (int i = 0; i < 3; ++i) {
      USHORT row = 0, column = 0;
      USHORT rc = VioGetCurPos(&row, &column, 0);
      std::fprintf(out, "%u %u %u|", rc, row, column);
      std::fflush(out);
    }
    ReportKey(out);
  });
  const std::string request = "\x1b[6n";
  ASSERT_TRUE(child.Reported("121 0 0|"));
  // Both answers come once the second request is out.
  ASSERT_NE(child.Output(request + request).find(request + request), std::string::npos);
  child.Type("\x1b[5;6R\x1b[7;8R");
  ASSERT_TRUE(child.Reported("121 6 7|"));
  child.Type("\x1b[9;9Rz");
  EXPECT_EQ(child.Finish(), "121 0 0|0 6 7|121 6 7|0 7A 2C 00|");
}

// Cursor address, clear and cursor visibility as the terminal type writes
// them, and nothing at all for a type that lacks them.
TEST(ConsoleHost, OutputFollowsTheTerminalsCapabilities) {
  auto run = [](FILE* out) {
    BYTE blank[2] = {' ', 0x07};
    VIOCURSORINFO hidden = {14, 15, 1, 0xFFFF};
    std::fprintf(out, "%u %u %u ", VioSetCurPos(2, 7, 0),
                 VioScrollDn(0, 0, 0xFFFF, 0xFFFF, 0xFFFF, blank, 0), VioSetCurType(&hidden, 0));
    std::fprintf(out, "%u", VioWrtTTY("!", 1, 0));
  };
  PtyChild vt100("vt100", run);
  std::string written = vt100.Output("!");
  // vt100's cursor address carries a padding delay, which is not sent.
  EXPECT_EQ(written.find("$<"), std::string::npos);
  EXPECT_NE(written.find("\x1b[3;8H"), std::string::npos);
  EXPECT_NE(written.find("\x1b[H\x1b[J"), std::string::npos);
  EXPECT_EQ(vt100.Finish(), "0 0 21 0");  // vt100 cannot hide its cursor

  PtyChild dumb("dumb", run);
  EXPECT_EQ(dumb.Output("!"), "!");
  EXPECT_EQ(dumb.Finish(), "21 21 21 0");

  // A type without an entry (or none named) speaks ECMA-48.
  for (const char* term : {"no-such-terminal", ""}) {
    PtyChild unknown(term, run);
    std::string drawn = unknown.Output("!");
    for (const char* form : {"\x1b[3;8H", "\x1b[H\x1b[2J", "\x1b[?25l"}) {
      EXPECT_NE(drawn.find(form), std::string::npos) << term << " " << form + 1;
    }
    EXPECT_EQ(unknown.Finish(), "0 0 0 0") << term;
  }
}

TEST(ConsoleHost, PositionIsAskedInEcma48WithoutAnEntry) {
  PtyChild child("no-such-terminal", [](FILE* out) {
    USHORT row = 0, column = 0;
    USHORT rc = VioGetCurPos(&row, &column, 0);
    std::fprintf(out, "%u %u %u", rc, row, column);
  });
  ASSERT_NE(child.Output("\x1b[6n").find("\x1b[6n"), std::string::npos);
  child.Type("\x1b[4;9R");
  EXPECT_EQ(child.Finish(), "0 3 8");
}

TEST(ConsoleHost, ClearsInTheCellsColours) {
  PtyChild child("xterm-256color", [](FILE*) {
    BYTE cell[2] = {' ', 0x1E};  // yellow on blue
    VioScrollDn(0, 0, 0xFFFF, 0xFFFF, 0xFFFF, cell, 0);
  });
  std::string written = child.Output("\x1b[2J");
  EXPECT_NE(written.find("\x1b[93m\x1b[44m"), std::string::npos);
  child.Finish();
}

// Teletype output, the echo of every key: Backspace, Tab, CR and LF act,
// no other control byte reaches the terminal (Escape then "c" would reset
// it), and under UTF-8 each byte is its character in code page 437.
TEST(ConsoleHost, TeletypeOutputNeverSendsACommand) {
  const struct {
    const char* lang;
    std::string written;
    std::string shown;
  } cases[] = {
      {"C.UTF-8",
       "\xE0\xB3"
       "A",
       "\xCE\xB1\xE2\x94\x82"
       "A"},
      {"C",
       "\xE0\xB3"
       "A",
       "\xE0\xB3"
       "A"},
      {"C.UTF-8",
       "\x1b"
       "c",
       "\xE2\x86\x90"
       "c"},
      {"C",
       "\x1b"
       "c\x1b[2J",
       "?c?[2J"},
      {"C.UTF-8", std::string("\x00\x01\x07\x7f", 4), " \xE2\x98\xBA\xE2\x80\xA2\xE2\x8C\x82"},
      {"C", std::string("\x00\x07\x1c\x7f", 4), "????"},
      {"C.UTF-8", "a\bb\tc\r\n", "a\bb\tc\r\r\n"},  // the pty's own CR before LF
  };
  for (const auto& c : cases) {
    std::string written = c.written;
    PtyChild child(
        "xterm-256color",
        [&written](FILE*) {
          VioWrtTTY(written.data(), static_cast<USHORT>(written.size()), 0);
          VioWrtTTY("|", 1, 0);
        },
        c.lang);
    std::string want = c.shown + "|";
    EXPECT_EQ(child.Output("|"), want) << c.lang << " " << c.shown;
    child.Finish();
  }
}

TEST(ConsoleHost, ModeIsTheTerminalsSize) {
  PtyChild child("xterm-256color", [](FILE* out) {
    VIOMODEINFO mode = {};
    mode.cb = sizeof mode;
    USHORT rc = VioGetMode(&mode, 0);
    std::fprintf(out, "%u %u %u", rc, mode.row, mode.col);
  });
  EXPECT_EQ(child.Finish(), "0 24 80");
}

// Killed while waiting for a key: the default action ends the process, and
// the terminal is back in its own mode.
TEST(ConsoleHost, TerminationWhileWaitingRestoresTheMode) {
  PtyChild child("xterm-256color", [](FILE* out) {
    signal(SIGTERM, SIG_DFL);
    ReportKey(out);
  });
  ASSERT_TRUE(child.WaitUntilRaw());
  child.Signal(SIGTERM);
  int status = 0;
  EXPECT_EQ(child.Finish(&status), "");
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(child.Canonical());
}

// A stop signal gives the terminal its own mode for the shell; the wait
// then goes on in raw mode. (This child's process group has no shell to
// stop it for, so it goes on at once, as a stopped one does when
// continued.)
TEST(ConsoleHost, SuspendLeavesTheWaitGoingInRawMode) {
  PtyChild child("xterm-256color", [](FILE* out) { ReportKey(out); });
  ASSERT_TRUE(child.WaitUntilRaw());
  child.Signal(SIGTSTP);
  usleep(300000);
  ASSERT_TRUE(child.WaitUntilRaw());
  // A key without a line end is read only in raw mode.
  child.Type("k");
  EXPECT_EQ(child.Finish(), "0 6B 25 00|");
  EXPECT_TRUE(child.Canonical());
}

// During a read only the interrupt key keeps its job: Ctrl-\ and Ctrl-Z
// are keys, and the process is neither ended nor stopped.
TEST(ConsoleHost, QuitAndSuspendKeysAreKeysDuringARead) {
  PtyChild child("xterm-256color", [](FILE* out) {
    ReportKey(out);
    ReportKey(out);
  });
  ASSERT_TRUE(child.WaitUntilRaw());
  child.Type("\x1c\x1a");
  int status = 0;
  EXPECT_EQ(child.Finish(&status), "0 1C 2B 00|0 1A 2C 00|");
  EXPECT_TRUE(WIFEXITED(status));
}

// The interrupt key's signal reaches the program's own handler, and the
// read returns at once with a code.
volatile sig_atomic_t g_handled = 0;
TEST(ConsoleHost, InterruptEndsTheReadAndReachesTheProgramsHandler) {
  PtyChild child("xterm-256color", [](FILE* out) {
    signal(SIGINT, [](int) { g_handled = 1; });
    ReportKey(out);
    std::fprintf(out, "%d", static_cast<int>(g_handled));
  });
  ASSERT_TRUE(child.WaitUntilRaw());
  child.Type("\x03");
  int status = 0;
  EXPECT_EQ(child.Finish(&status), "21 00 00 00|1");
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_TRUE(child.Canonical());
}

// Plays the terminal's part in position requests: reads what the child
// writes until `requests` requests have come (or `limit` passed), typing
// `answer(n)` for the n-th (from 0) as it comes.
void AnswerRequests(PtyChild& child, int requests, const std::function<std::string(int)>& answer,
                    std::chrono::milliseconds limit = 10s) {
  const std::string request = "\x1b[6n";
  std::string seen;
  int answered = 0;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (answered < requests && std::chrono::steady_clock::now() < deadline) {
    seen += child.Output(request, 200ms);
    size_t at;
    while ((at = seen.find(request)) != std::string::npos) {
      seen.erase(0, at + request.size());
      child.Type(answer(answered++));
    }
  }
}

// Keys that arrive in one burst while the position is asked again and
// again all stay keys, none lost or split.
TEST(ConsoleHost, AKeyBurstThroughPositionRequestsArrivesWhole) {
  PtyChild child("xterm-256color", [](FILE* out) {
    for (int i = 0; i < 5; ++i) {
      USHORT row = 0, column = 0;
      USHORT rc = VioGetCurPos(&row, &column, 0);
      std::fprintf(out, "%u %u %u|", rc, row, column);
    }
    int ups = 0, others = 0;
    for (;;) {
      KBDKEYINFO key = {};
      if (KbdCharIn(&key, IO_NOWAIT, 0) != 0 || (key.fbStatus & 0x40) == 0) break;
      if (key.chChar == 0xE0 && key.chScan == 0x48) {
        ++ups;
      } else {
        ++others;
      }
    }
    std::fprintf(out, "%d %d", ups, others);
  });
  std::string burst;
  for (int i = 0; i < 200; ++i) burst += "\x1b[A";
  AnswerRequests(child, 5, [&burst](int n) {
    return (n == 1 ? burst : std::string()) + "\x1b[2;" + std::to_string(n + 1) + "R";
  });
  EXPECT_EQ(child.Finish(), "0 1 0|0 1 1|0 1 2|0 1 3|0 1 4|200 0");
}

// An answer that comes too late (or goes to another reader) is taken for
// the request it answers, once; the answers to later requests are used.
TEST(ConsoleHost, ALateAnswerLeavesLaterAnswersInUse) {
  enum class Late { Lost, BetweenCalls, DuringTheNext };
  for (Late late : {Late::Lost, Late::BetweenCalls, Late::DuringTheNext}) {
    PtyChild child("xterm-256color", [](FILE* out) {
      for (int i = 0; i < 3; ++i) {
        USHORT row = 0, column = 0;
        USHORT rc = VioGetCurPos(&row, &column, 0);
        std::fprintf(out, "%u %u %u|", rc, row, column);
        std::fflush(out);
        if (i == 0) usleep(600000);
      }
      ReportKey(out);
    });
    AnswerRequests(child, 3, [&](int n) -> std::string {
      if (n == 0) {
        if (late == Late::Lost) return "";
        // The child asks again 900 ms after its first request.
        usleep(late == Late::BetweenCalls ? 400000 : 1000000);
        return "\x1b[9;9R";
      }
      return "\x1b[" + std::to_string(n + 1) + ";5R";
    });
    child.Type("z");
    EXPECT_EQ(child.Finish(), "121 0 0|0 1 4|0 2 4|0 7A 2C 00|") << static_cast<int>(late);
  }
}

// Sequences that name no key give none; what was pasted between the
// paste markers is keys.
TEST(ConsoleHost, SequencesWithoutAKeyGiveNone) {
  PtyChild child("xterm-256color", [](FILE* out) {
    for (int i = 0; i < 3; ++i) ReportKey(out);
  });
  ASSERT_TRUE(child.WaitUntilRaw());
  child.Type("\x1b[I\x1b[200~ab\x1b[201~\x1b[E\x1bOpz");
  EXPECT_EQ(child.Finish(), "0 61 1E 00|0 62 30 00|0 7A 2C 00|");
}

// Under a UTF-8 locale a typed character is one key, in code page 437.
TEST(ConsoleHost, Utf8KeysArriveInCodePage437) {
  PtyChild child(
      "xterm-256color",
      [](FILE* out) {
        for (int i = 0; i < 3; ++i) ReportKey(out);
      },
      "C.UTF-8");
  ASSERT_TRUE(child.WaitUntilRaw());
  child.Type("\xc3\xa9\xe6\x97\xa5\xe0\xa4\x85");
  EXPECT_EQ(child.Finish(), "0 82 00 00|0 3F 00 00|0 3F 00 00|");
}

// A hidden cursor is shown again when the program ends, and when a signal
// ends it during a read.
TEST(ConsoleHost, AHiddenCursorIsShownAgainAtTheEnd) {
  for (bool killed : {false, true}) {
    PtyChild child("xterm-256color", [killed](FILE* out) {
      signal(SIGTERM, SIG_DFL);
      VIOCURSORINFO hidden = {14, 15, 1, 0xFFFF};
      VioSetCurType(&hidden, 0);
      std::fflush(out);
      if (killed) ReportKey(out);
      std::exit(0);
    });
    std::string written = child.Output("\x1b[?25l");
    if (killed) {
      ASSERT_TRUE(child.WaitUntilRaw());
      child.Signal(SIGTERM);
    }
    written += child.Output("\x1b[?25h");
    EXPECT_NE(written.find("\x1b[?25l"), std::string::npos) << killed;
    EXPECT_NE(written.find("\x1b[?25h", written.find("\x1b[?25l")), std::string::npos) << killed;
    child.Finish();
  }
}

// A process outside the terminal's foreground process group (a job run in
// the background) has no terminal: nothing is drawn, and no mode change
// stops it.
TEST(ConsoleHost, ABackgroundProcessHasNoTerminal) {
  PtyChild child("xterm-256color", [](FILE* out) {
    int report[2];
    if (pipe(report) != 0) return;
    pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      BYTE blank[2] = {' ', 0x07};
      USHORT row = 0, column = 0;
      char text[64];
      int n = std::snprintf(text, sizeof text, "%u %u %u",
                            VioScrollDn(0, 0, 0xFFFF, 0xFFFF, 0xFFFF, blank, 0),
                            VioSetCurPos(1, 1, 0), VioGetCurPos(&row, &column, 0));
      ssize_t ignored = write(report[1], text, static_cast<size_t>(n));
      (void)ignored;
      _exit(0);
    }
    close(report[1]);
    int status = 0;
    for (int i = 0; i < 300 && waitpid(job, &status, WNOHANG | WUNTRACED) == 0; ++i) {
      usleep(10000);
    }
    if (WIFSTOPPED(status)) {
      std::fprintf(out, "stopped");
      kill(job, SIGKILL);
      waitpid(job, &status, 0);
      return;
    }
    char text[64] = {};
    ssize_t n = read(report[0], text, sizeof text - 1);
    std::fprintf(out, "%s|", n > 0 ? text : "");
    VioWrtTTY("!", 1, 0);
  });
  EXPECT_EQ(child.Output("!"), "!");
  EXPECT_EQ(child.Finish(), "6 6 6|");
}

// A key read by a job in the background stops it; brought to the
// foreground and continued (fg), it reads the key typed as a key, in raw
// mode, not a line of the terminal's own editing.
TEST(ConsoleHost, ABackgroundKeyReadStopsUntilTheForeground) {
  PtyChild child("xterm-256color", [](FILE* out) {
    int report[2];
    if (pipe(report) != 0) return;
    pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      KBDKEYINFO key = {};
      USHORT rc = KbdCharIn(&key, IO_WAIT, 0);
      char text[64];
      int n = std::snprintf(text, sizeof text, "%u %02X", rc, key.chChar);
      ssize_t ignored = write(report[1], text, static_cast<size_t>(n));
      (void)ignored;
      _exit(0);
    }
    setpgid(job, job);
    close(report[1]);
    int status = 0;
    for (int i = 0; i < 500 && waitpid(job, &status, WNOHANG | WUNTRACED) == 0; ++i) {
      usleep(10000);
    }
    if (!WIFSTOPPED(status)) {
      std::fprintf(out, "not stopped");
      kill(job, SIGKILL);
      waitpid(job, &status, 0);
      return;
    }
    // fg: the job's group in the foreground, continued.
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, job);
    kill(job, SIGCONT);
    std::fprintf(out, "stopped|");
    std::fflush(out);
    char text[64] = {};
    ssize_t n = read(report[0], text, sizeof text - 1);
    std::fprintf(out, "%s", n > 0 ? text : "");
    waitpid(job, &status, 0);
  });
  ASSERT_TRUE(child.Reported("stopped|"));
  child.Type("q");
  EXPECT_EQ(child.Finish(), "stopped|0 71");
}

// The console's process-wide state put back as a process starts with it:
// keys read ahead, the position last set and a hidden cursor are gone.
TEST(ConsoleHost, ResetPutsTheStateBack) {
  PtyChild child("xterm-256color", [](FILE* out) {
    VioSetCurPos(3, 4, 0);
    USHORT row = 0, column = 0;
    VioGetCurPos(&row, &column, 0);  // answered after a key typed ahead
    ktx::ResetConsoleState();
    KBDKEYINFO key = {};
    USHORT rc = KbdCharIn(&key, IO_NOWAIT, 0);
    VIOCURSORINFO cursor = {};
    VioGetCurType(&cursor, 0);
    std::fprintf(out, "%u %02X %u", rc, key.fbStatus & 0x40, cursor.attr);
  });
  ASSERT_NE(child.Output("\x1b[6n").find("\x1b[6n"), std::string::npos);
  child.Type("q\x1b[4;5R");
  EXPECT_EQ(child.Finish(), "0 00 0");
}

// With the terminal held (the tavin command), a late position answer is
// no part of a line read from the terminal, and keys typed ahead are.
TEST(ConsoleHost, AHeldTerminalKeepsLateAnswersOutOfLines) {
  PtyChild child("xterm-256color", [](FILE* out) {
    ktx::HoldTerminalForProgram();
    USHORT row = 0, column = 0;
    USHORT rc = VioGetCurPos(&row, &column, 0);
    std::fprintf(out, "%u|", rc);
    std::fflush(out);
    usleep(500000);  // busy: the late answer and the keys come meanwhile
    std::string line;
    bool read = ktx::ReadTerminalLine(&line);
    std::fprintf(out, "%d %s", read ? 1 : 0, line.c_str());
  });
  ASSERT_TRUE(child.Reported("121|"));
  child.Type("\x1b[3;4Rab\x7f\x1b[Dc\r");
  std::string echo = child.Output("\r\n");
  EXPECT_EQ(child.Finish(), "121|1 ca");
  EXPECT_EQ(echo.find("[3;4R"), std::string::npos);
}

// The end-of-input key (Ctrl-D) on an empty line ends the input of a line
// read from a held terminal; within a line it is no part of it.
TEST(ConsoleHost, EndOfInputKeyOnAnEmptyLineEndsTheInput) {
  PtyChild child("xterm-256color", [](FILE* out) {
    ktx::HoldTerminalForProgram();
    VioSetCurPos(0, 0, 0);  // the first console call takes the terminal
    std::fprintf(out, "held|");
    std::fflush(out);
    for (int i = 0; i < 2; ++i) {
      std::string line;
      bool ended = false;
      bool read = ktx::ReadTerminalLine(&line, &ended);
      std::fprintf(out, "%d%d[%s]", read ? 1 : 0, ended ? 1 : 0, line.c_str());
    }
  });
  ASSERT_TRUE(child.Reported("held|"));
  child.Type(
      "ab\x04"
      "c\r\x04");
  EXPECT_EQ(child.Finish(), "held|10[abc]11[]");
}

}  // namespace
