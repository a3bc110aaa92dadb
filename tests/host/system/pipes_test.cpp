// Named pipes against what another user can plant: pipe directories that
// are not the caller's own, forged lines in the kernel's socket table,
// servers bound by a relative name or on a replaced file, names too long
// to wait for, ".." and directories the caller may not search.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "host/dos.h"
#include "host/linux/core/fault.h"
#include "host/linux/system/pipe_names.h"
#include "host/linux/system/unix_listeners.h"
#include "support/environment.h"
#include "support/scratch.h"
#include "support/unix_socket.h"

namespace {

using Clock = std::chrono::steady_clock;
using tavin_test::ScopedSetting;
using tavin_test::ScratchDrive;
using tavin_test::UnixSocket;

// A uid that no account on a test machine has: "another user".
constexpr uid_t kOtherUser = 54321;

long MillisecondsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A child process that runs `server` (which must not return while it
// serves) and is killed when this goes; the constructor returns once the
// child has said it is ready.
class ServerProcess {
 public:
  explicit ServerProcess(const std::function<bool()>& serve) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      char ok = serve() ? 'y' : 'n';
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char answer = 0;
    EXPECT_EQ(read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    close(ready[0]);
  }
  ~ServerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

// Binds and listens on `name` as a server would; an abstract name when it
// begins with a zero byte.
int Listen(const std::string& name) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || name.size() > sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, name.data(), name.size());
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ktx::DisarmAllFaults();
    ktx::SetPipeFallbackBaseForTesting(scratch_.Path("tmp").c_str());
    scratch_.MakeDir("tmp");
    scratch_.MakeDir("run");
    scratch_.MakeDir("run/ktx");
    scratch_.MakeDir("run/ktx/pipe");
  }
  void TearDown() override {
    ktx::DisarmAllFaults();
    ktx::SetPipeFallbackBaseForTesting(nullptr);
  }
  std::string PipePath(const std::string& name) const {
    return scratch_.Path("run/ktx/pipe/" + name);
  }

  ScratchDrive scratch_;
  ScopedSetting runtime_{"XDG_RUNTIME_DIR", scratch_.Path("run").c_str()};
};

// What the levels of the pipe directory may be: each case is set up
// under both bases, the runtime directory and the /tmp fallback (here a
// scratch directory standing for /tmp), with a listening server inside.
TEST_F(PipeTest, OnlyAPipeDirectoryOfTheCallersOwnIsUsed) {
  enum class Level { kOwn, kPipe };
  struct Case {
    const char* what;
    Level level;
    std::function<bool(const std::string& level)> plant;  // false: cannot here
    APIRET rc;
  } cases[] = {
      {"owned by another user", Level::kOwn,
       [](const std::string& p) { return chown(p.c_str(), kOtherUser, kOtherUser) == 0; },
       ERROR_ACCESS_DENIED},
      {"owned by another user", Level::kPipe,
       [](const std::string& p) { return chown(p.c_str(), kOtherUser, kOtherUser) == 0; },
       ERROR_ACCESS_DENIED},
      {"writable by all", Level::kOwn,
       [](const std::string& p) { return chmod(p.c_str(), 0777) == 0; }, ERROR_ACCESS_DENIED},
      {"writable by the group", Level::kPipe,
       [](const std::string& p) { return chmod(p.c_str(), 0770) == 0; }, ERROR_ACCESS_DENIED},
      {"a link to a directory of the caller's", Level::kOwn,
       [](const std::string& p) {
         return rename(p.c_str(), (p + ".real").c_str()) == 0 &&
                symlink((p + ".real").c_str(), p.c_str()) == 0;
       },
       ERROR_ACCESS_DENIED},
      {"a link to a directory of the caller's", Level::kPipe,
       [](const std::string& p) {
         return rename(p.c_str(), (p + ".real").c_str()) == 0 &&
                symlink((p + ".real").c_str(), p.c_str()) == 0;
       },
       ERROR_ACCESS_DENIED},
      {"readable by all, writable by the caller only", Level::kOwn,
       [](const std::string& p) { return chmod(p.c_str(), 0755) == 0; }, NO_ERROR},
      {"as made", Level::kPipe, [](const std::string&) { return true; }, NO_ERROR},
  };
  for (bool fallback : {false, true}) {
    for (const Case& c : cases) {
      std::string base = scratch_.Path(fallback ? "tmp" : "run");
      std::string own = base + (fallback ? "/ktx-" + std::to_string(getuid()) : "/ktx");
      std::string pipe = own + "/pipe";
      SCOPED_TRACE(std::string(fallback ? "fallback, " : "runtime, ") +
                   (c.level == Level::kOwn ? "own level " : "pipe level ") + c.what);
      std::filesystem::remove_all(base);
      scratch_.MakeDir(base.substr(scratch_.path().size() + 1));
      ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
      ASSERT_EQ(mkdir(pipe.c_str(), 0700), 0);
      UnixSocket server(pipe + "/Server");
      if (!c.plant(c.level == Level::kOwn ? own : pipe)) {
        // Only root may give a directory to another user.
        if (geteuid() == 0) ADD_FAILURE() << "cannot set up the case";
        continue;
      }
      runtime_.Set(fallback ? nullptr : base.c_str());
      auto start = Clock::now();
      EXPECT_EQ(DosWaitNPipe("\\PIPE\\Server", 2000), c.rc);
      EXPECT_LT(MillisecondsSince(start), 500);
    }
  }
}

TEST_F(PipeTest, AMissingPipeDirectoryIsMadeTheCallersOwn) {
  for (bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "fallback" : "runtime");
    std::string base = scratch_.Path(fallback ? "tmp" : "run");
    std::filesystem::remove_all(base);
    scratch_.MakeDir(base.substr(scratch_.path().size() + 1));
    runtime_.Set(fallback ? nullptr : base.c_str());
    std::string own = base + (fallback ? "/ktx-" + std::to_string(getuid()) : "/ktx");
    EXPECT_EQ(DosWaitNPipe("\\PIPE\\Nobody", 50), ERROR_PATH_NOT_FOUND);
    for (const std::string& level : {own, own + "/pipe"}) {
      struct stat st;
      ASSERT_EQ(lstat(level.c_str(), &st), 0) << level;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << level;
      EXPECT_EQ(st.st_mode & 07777, 0700u) << level;
      EXPECT_EQ(st.st_uid, geteuid()) << level;
    }
    EXPECT_EQ(ktx::PipeDirectory(), own + "/pipe");
  }
  // A runtime directory that is not there cannot hold one.
  runtime_.Set(scratch_.Path("gone").c_str());
  EXPECT_EQ(DosWaitNPipe("\\PIPE\\Nobody", 2000), ERROR_ACCESS_DENIED);
}

// The listener is the socket bound to the very file the name reaches,
// whatever name the server bound it by and whatever another user binds.
TEST_F(PipeTest, TheListenerIsTheOneBoundToTheFileItself) {
  // A server that bound a relative name, from inside the pipe directory.
  const std::string directory = PipePath("");
  ServerProcess relative([&] { return chdir(directory.c_str()) == 0 && Listen("Rel") >= 0; });
  auto start = Clock::now();
  EXPECT_EQ(DosWaitNPipe("\\PIPE\\Rel", 2000), NO_ERROR);
  EXPECT_LT(MillisecondsSince(start), 500);

  // A server whose file was deleted and replaced by a socket nobody
  // listens on: the name reaches the new file, which has no listener.
  UnixSocket old_server(PipePath("Replaced"));
  ASSERT_EQ(unlink(PipePath("Replaced").c_str()), 0);
  UnixSocket replacement(PipePath("Replaced"), false);
  EXPECT_EQ(DosWaitNPipe("\\PIPE\\Replaced", 200), ERROR_SEM_TIMEOUT);
}

// A line of the kernel's table forged inside an abstract socket's name
// (anyone may bind one) claims a listener on a dead pipe.
TEST_F(PipeTest, AForgedTableLineDoesNotMakeADeadPipeLookAlive) {
  UnixSocket dead(PipePath("D"));
  dead.Close();
  std::string forged = std::string(1, '\0') +
                       "\n0000000000000000: 00000002 00000000 "
                       "00010000 0001 01 4242 " +
                       PipePath("D");
  if (forged.size() > sizeof(sockaddr_un::sun_path)) {
    GTEST_SKIP() << "the scratch directory's name is too long for the forgery";
  }
  ServerProcess forger([&] { return Listen(forged) >= 0; });
  for (bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "the table read where the diagnostics are refused"
                          : "the kernel's diagnostics");
    if (fallback) ktx::ArmFault("SocketDiagnostics", 1);
    EXPECT_EQ(DosWaitNPipe("\\PIPE\\D", 100), ERROR_SEM_TIMEOUT);
  }
}

TEST(ListenerTableTest, ALineThatMayLieInsideAnEarlierNameDoesNotCount) {
  const std::string path = "/run/user/1000/ktx/pipe/Server";
  const std::string heading = "Num       RefCount Protocol Flags    Type St Inode Path\n";
  const std::string listening = "0000000000000000: 00000002 00000000 00010000 0001 01 ";
  const std::string bound_only = "0000000000000000: 00000002 00000000 00000000 0001 07 ";
  const std::string long_name(90, 'n');
  struct Case {
    const char* what;
    std::string table;
    bool listens;
  } cases[] = {
      {"the first entry", heading + listening + "100 " + path + "\n", true},
      {"after an entry without a name",
       heading + bound_only + "99\n" + listening + "100 " + path + "\n", true},
      {"after a name too long to hold the line",
       heading + bound_only + "99 /" + long_name + "\n" + listening + "100 " + path + "\n", true},
      {"without the last line end", heading + listening + "100 " + path, true},
      {"only bound", heading + bound_only + "100 " + path + "\n", false},
      {"another path", heading + listening + "100 " + path + "2\n", false},
      {"an abstract name of that text", heading + listening + "100 @" + path + "\n", false},
      {"forged in an abstract name",
       heading + bound_only + "99 @\n" + listening + "100 " + path + "\n", false},
      {"forged after lines of an abstract name",
       heading + bound_only + "99 @x\n\n\n" + listening + "100 " + path + "\n", false},
      {"forged in a path name",
       heading + bound_only + "99 /tmp/a\n" + listening + "100 " + path + "\n", false},
      {"only the heading", heading, false},
      {"nothing", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ktx::ListeningInTable(c.table, path, path), c.listens);
  }
  // A link on the way: the bound path is the real one.
  EXPECT_TRUE(
      ktx::ListeningInTable(heading + listening + "100 " + path + "\n", "/home/link/Server", path));
}

TEST_F(PipeTest, NamesTooLongToWaitForAnswerAtOnce) {
  std::string deep = "\\PIPE";
  while (deep.size() < 1'200'000) deep += "\\a";
  std::string just_fits = "\\PIPE\\" + std::string(253, 'b');  // 259 bytes
  std::string many_short = "\\PIPE";
  while (many_short.size() < 306) many_short += "\\abcd";
  struct Case {
    std::string name;
    ULONG timeout;
    APIRET rc;
  } cases[] = {
      {deep, NP_INDEFINITE_WAIT, ERROR_FILENAME_EXCED_RANGE},
      {many_short, NP_INDEFINITE_WAIT, ERROR_FILENAME_EXCED_RANGE},
      {"\\PIPE\\" + std::string(256, 'c'), NP_INDEFINITE_WAIT, ERROR_FILENAME_EXCED_RANGE},
      {just_fits + "b", NP_INDEFINITE_WAIT, ERROR_FILENAME_EXCED_RANGE},
      {just_fits, 50, ERROR_PATH_NOT_FOUND},
      // What counts is the name once "." and ".." are applied.
      {"\\PIPE\\" + std::string(200, 'd') + "\\..\\" + std::string(200, 'e') + "\\..\\x", 50,
       ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    auto start = Clock::now();
    EXPECT_EQ(DosWaitNPipe(c.name.c_str(), c.timeout), c.rc);
    EXPECT_LT(MillisecondsSince(start), 300);
  }
}

TEST_F(PipeTest, DotDotNeverClimbsOutOfThePipeDirectory) {
  UnixSocket outside(scratch_.Path("run/ktx/x"));
  UnixSocket above(scratch_.Path("run/x"));
  UnixSocket inside(PipePath("Inside"));
  scratch_.MakeDir("run/ktx/pipe/sub");
  struct Case {
    const char* name;
    APIRET rc;
  } cases[] = {
      {"\\PIPE\\..\\x", ERROR_PATH_NOT_FOUND},
      {"\\PIPE\\..\\..\\x", ERROR_PATH_NOT_FOUND},
      {"\\PIPE\\sub\\..\\..\\..\\x", ERROR_PATH_NOT_FOUND},
      {"\\PIPE\\..\\pipe\\..\\Inside", NO_ERROR},
      {"\\PIPE\\sub\\..\\.\\Inside", NO_ERROR},
      {"\\PIPE\\..", ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DosWaitNPipe(c.name, 100), c.rc);
  }
}

TEST_F(PipeTest, AComponentLosesItsTrailingBlanksAsInAnyHostName) {
  UnixSocket outside(scratch_.Path("run/ktx/x"));
  UnixSocket server(PipePath("Srv"));
  scratch_.MakeDir("run/ktx/pipe/sub");
  UnixSocket deeper(PipePath("sub/S"));
  struct Case {
    const char* name;
    APIRET rc;
  } cases[] = {
      {"\\PIPE\\Srv  ", NO_ERROR},
      {"\\PIPE\\srv ", NO_ERROR},
      {"\\PIPE\\sub \\S", NO_ERROR},
      {"\\PIPE\\sub\\  \\S ", NO_ERROR},  // a component of blanks only is empty
      {"\\PIPE\\. \\Srv", NO_ERROR},
      {"\\PIPE\\..  \\x", ERROR_PATH_NOT_FOUND},  // ".." still never climbs out
      {"\\PIPE\\   ", ERROR_INVALID_NAME},
      {"\\PIPE\\ Srv", ERROR_PATH_NOT_FOUND},  // leading blanks are the name's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DosWaitNPipe(c.name, 100), c.rc);
  }
}

// As another user, for whom permissions hold (they do not for root): the
// pipe directory is that user's, with a directory inside it may not search.
TEST_F(PipeTest, ADirectoryTheCallerMayNotSearchAnswersAtOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(chmod(scratch_.path().c_str(), 0711), 0);
  scratch_.MakeDir("user");
  scratch_.MakeDir("user/ktx");
  scratch_.MakeDir("user/ktx/pipe");
  scratch_.MakeDir("user/ktx/pipe/Locked");
  UnixSocket locked(scratch_.Path("user/ktx/pipe/Locked/S"));
  for (const char* level : {"user/ktx", "user/ktx/pipe", "user/ktx/pipe/Locked"}) {
    ASSERT_EQ(chown(scratch_.Path(level).c_str(), kOtherUser, kOtherUser), 0);
  }
  ASSERT_EQ(chmod(scratch_.Path("user/ktx/pipe/Locked").c_str(), 0600), 0);
  runtime_.Set(scratch_.Path("user").c_str());
  pid_t child = fork();
  if (child == 0) {
    if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(100);
    auto start = Clock::now();
    APIRET via_pipe = DosWaitNPipe("\\PIPE\\Locked\\S", 3000);
    APIRET via_host_name = DosWaitNPipe("T:\\user\\ktx\\pipe\\Locked\\S", 3000);
    _exit(MillisecondsSince(start) < 500 && via_pipe == ERROR_ACCESS_DENIED &&
                  via_host_name == ERROR_ACCESS_DENIED
              ? 0
              : 1 + static_cast<int>(via_pipe));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1 + the pipe name's code, or 1 when too slow";
}

}  // namespace
