// The fault sweep: for each main path of each function, every host service
// the path reaches fails at its first call, then at its second, and so on
// until the call is no longer reached. Each faulted call must still be a
// valid call with an answer from the function's list for host failures,
// leave every file, attribute and profile entry as it was before the call
// or as the unfaulted call leaves it (no temporary behind), hold no more
// descriptors or threads than the unfaulted call does, and leave the
// terminal in its mode. Each case runs in a child process of its own, in a
// session whose terminal is a new pseudo-terminal; leaks are left to
// LeakSanitizer in the sanitizer build, which checks that child at its end.
//
// The cases are one table, with at least one row for every function.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/regionsearch.h"
#include "frame/call.h"
#include "frame/table.h"
#include "host/linux/core/fault.h"
#include "host/win.h"
#include "support/entry_points.h"
#include "support/interpreter.h"
#include "support/sample_profiles.h"
#include "support/sample_tree.h"
#include "support/scratch.h"

extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace {

namespace fs = std::filesystem;
using tavin_test::Arg;
using tavin_test::omitted;

// Answers a faulted call may give: "#" any decimal code, "=" the answer of
// the same call without a fault, "*" any text, "TEXT*" any text that
// begins with TEXT, anything else itself.
struct SweepCase {
  const char* function;
  const char* path;
  std::vector<Arg> args;
  std::vector<std::string> answers;
  // The fixture also holds T:\.sample\large.txt, large enough to be
  // searched in regions on several threads.
  bool large_file = false;
};

const SweepCase kCases[] = {
    {"SysCls", "clear", {}, {"0"}},
    {"SysCurpos", "query", {}, {"*"}},
    {"SysCurpos", "move", {Arg("2"), Arg("3")}, {"*"}},
    {"SysCurState", "hide", {Arg("OFF")}, {"0"}},
    {"SysTextScreenRead", "read", {Arg("0"), Arg("0"), Arg("10")}, {"*"}},
    {"SysTextScreenSize", "size", {}, {"*"}},
    {"SysGetKey", "key", {Arg("NOECHO")}, {"*"}},
    {"SysDriveInfo", "info", {Arg("T:")}, {"T:*", ""}},
    {"SysDriveMap", "used", {Arg("A:"), Arg("USED")}, {"=", ""}},
    {"SysDriveMap", "free", {omitted, Arg("FREE")}, {"=", ""}},
    {"SysFileDelete", "file", {Arg("T:\\DATA\\alpha.txt")}, {"#"}},
    {"SysFileDelete", "read-only", {Arg("readonly.txt")}, {"#"}},
    {"SysMkDir", "new", {Arg("T:\\DATA\\New")}, {"#"}},
    {"SysRmDir", "empty", {Arg("T:\\EMPTY")}, {"#"}},
    {"SysRmDir", "not empty", {Arg("T:\\DATA")}, {"#"}},
    {"SysSearchPath", "variable", {Arg("TAVIN_SWEEP_PATH"), Arg("DEEP.TXT")}, {"=", ""}},
    {"SysTempFileName", "name", {Arg("T:\\DATA\\tmp???.x")}, {"*"}},
    {"SysFileSearch",
     "numbers",
     {Arg("beta"), Arg("T:\\DATA\\alpha.txt"), Arg("hits"), Arg("N")},
     {"0", "2", "3"}},
    {"SysFileSearch",
     "line ends",
     {Arg("LINE"), Arg("README.TXT"), Arg("hits"), Arg("C")},
     {"0", "2", "3"}},
    {"SysFileSearch",
     "regions",
     {Arg("beta"), Arg("T:\\.sample\\large.txt"), Arg("hits"), Arg("N")},
     {"0", "2", "3"},
     true},
    {"SysFileTree", "files below", {Arg("T:\\DATA\\*"), Arg("f"), Arg("FS")}, {"0", "2"}},
    {"SysFileTree", "directories", {Arg("T:\\*"), Arg("d"), Arg("DO")}, {"0", "2"}},
    {"SysFileTree",
     "new attributes",
     {Arg("T:\\DATA\\*.txt"), Arg("f"), Arg("F"), Arg("*****"), Arg("-**+*")},
     {"0", "2"}},
    {"SysGetEA", "value", {Arg("T:\\withea.txt"), Arg("TYPE"), Arg("ea")}, {"#"}},
    {"SysPutEA", "new", {Arg("T:\\DATA\\Beta.TXT"), Arg("NOTE"), Arg("hello")}, {"#"}},
    {"SysPutEA", "replace", {Arg("T:\\withea.txt"), Arg("type"), Arg("other")}, {"#"}},
    {"SysPutEA", "remove", {Arg("T:\\withea.txt"), Arg(".LONGNAME"), Arg("")}, {"#"}},
    {"SysIni", "read", {Arg("USER"), Arg("App"), Arg("Key")}, {"=", "ERROR:", "2"}},
    {"SysIni", "read both", {omitted, Arg("App"), Arg("SysKey")}, {"=", "ERROR:", "2"}},
    {"SysIni", "write", {Arg("USER"), Arg("New"), Arg("K"), Arg("v")}, {"", "ERROR:", "2"}},
    {"SysIni",
     "delete key",
     {Arg("USER"), Arg("App"), Arg("Key"), Arg("DELETE:")},
     {"", "ERROR:", "2"}},
    {"SysIni",
     "delete application",
     {Arg("USER"), Arg("App"), Arg("DELETE:")},
     {"", "ERROR:", "2"}},
    {"SysIni", "list applications", {Arg("BOTH"), Arg("ALL:"), Arg("apps")}, {"", "ERROR:", "2"}},
    {"SysIni",
     "list keys",
     {Arg("USER"), Arg("App"), Arg("ALL:"), Arg("keys")},
     {"", "ERROR:", "2"}},
    {"SysIni",
     "new named profile",
     {Arg("T:\\named.ini"), Arg("A"), Arg("K"), Arg("v")},
     {"", "ERROR:", "2"}},
    {"SysKTXVer", "version", {}, {"*"}},
    {"SysSleep", "no time", {Arg("0")}, {"0"}},
    {"SysWaitNamedPipe", "missing", {Arg("\\PIPE\\none"), Arg("1")}, {"#"}},
    {"SysGetMessage", "inserts", {Arg("1"), Arg("T:\\MSG\\TST.MSG"), Arg("a"), Arg("b")}, {"*"}},
    {"SysGetMessage", "default file", {Arg("2")}, {"*"}},
    {"SysLoadFuncs", "load", {}, {"*"}},
    {"SysDropFuncs", "drop", {}, {"*"}},
    {"SysSetIcon", "file", {Arg("T:\\DATA\\alpha.txt"), Arg("T:\\icon.ico")}, {"#"}},
    {"SysSetIcon", "directory", {Arg("T:\\DATA"), Arg("T:\\icon.ico")}, {"#"}},
    {"SysRegisterObjectClass", "class", {Arg("SweepClass"), Arg("T:\\prog.cmd")}, {"#"}},
    {"SysDeregisterObjectClass", "absent class", {Arg("SweepClass")}, {"#"}},
    {"SysDeregisterObjectClass", "registered class", {Arg("SampleClass")}, {"#"}},
    {"SysQueryClassList", "list", {Arg("classes")}, {"*"}},
    {"SysCreateObject",
     "folder",
     {Arg("KTXFolder"), Arg("Sweep"), Arg("<KTX_DESKTOP>"), Arg("OBJECTID=<SWEEP>")},
     {"0", "1"}},
    {"SysCreateObject",
     "program",
     {Arg("KTXProgram"), Arg("Run"), Arg("<KTX_PROGRAMS>"),
      Arg("EXENAME=T:\\prog.cmd;PARAMETERS=a \"b c\"")},
     {"0", "1"}},
    {"SysCreateObject",
     "replace",
     {Arg("KTXFolder"), Arg("DATA"), Arg("T:\\"), Arg(""), Arg("R")},
     {"0", "1"}},
    {"SysSetObjectData", "title", {Arg("<SAMPLE_FOLDER>"), Arg("TITLE=Renamed")}, {"0", "1"}},
    {"SysDestroyObject", "file", {Arg("T:\\DATA\\Beta.TXT")}, {"0", "1"}},
    {"SysDestroyObject", "folder", {Arg("T:\\EMPTY")}, {"0", "1"}},
    // A directory that cannot be read holds no other case: the rest as written.
    {"SysLinuxName", "other case", {Arg("t:\\data\\ALPHA.TXT")}, {"*"}},
    {"SysLinuxName", "missing tail", {Arg("T:\\DATA\\new\\x.txt")}, {"=", ""}},
    {"SysHostName", "Linux path", {Arg("/")}, {"=", ""}},
};

// Codes the armed services fail with; services that answer true or false
// or a handle fail with false or 0 whatever the code.
APIRET FaultCode(const std::string& service) {
  if (service == "DosAllocMem") return 8;  // not enough memory
  if (service == "DosRead") return 30;     // read fault
  if (service == "DosOpen") return 110;    // open failed
  return 5;                                // access denied
}

// A release the injection fails keeps what it was to release (it fails
// before doing any work), which no caller can help; the sweep does not
// count those leaks against the function.
bool IsRelease(const std::string& service) {
  for (const char* release :
       {"DosClose", "DosFindClose", "DosFreeMem", "PrfCloseProfile", "WinTerminate"}) {
    if (service == release) return true;
  }
  return false;
}

size_t Entries(const char* dir) {
  size_t count = 0;
  if (DIR* d = opendir(dir)) {
    while (readdir(d) != nullptr) ++count;
    closedir(d);
  }
  return count;
}

std::string Xattrs(const std::string& path) {
  char names[4096];
  ssize_t length = llistxattr(path.c_str(), names, sizeof names);
  std::vector<std::string> list;
  for (ssize_t i = 0; i < length; i += std::strlen(names + i) + 1) {
    char value[65536];
    ssize_t size = lgetxattr(path.c_str(), names + i, value, sizeof value);
    std::string bytes(value, size > 0 ? size : 0);
    // The host's attribute byte may carry the file's modification time,
    // which differs from one laying of the fixture to the next.
    if (std::strcmp(names + i, "user.ktx.attrib") == 0 && bytes.size() > 1) {
      bytes = bytes.substr(0, 1) + "+time";
    }
    list.push_back(std::string(names + i) + "=" + bytes);
  }
  std::sort(list.begin(), list.end());
  std::string text;
  for (const auto& item : list) text += item + ";";
  return text;
}

bool IsProfileFile(const std::string& name) {
  auto ends = [&](const char* tail) {
    size_t n = std::strlen(tail);
    return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
  };
  return ends(".INI") || ends(".ini") || ends("-wal") || ends("-shm");
}

// Every profile entry, as the host reads it.
void DumpProfile(HINI hini, const char* label, std::map<std::string, std::string>* out) {
  std::vector<char> buffer(70000);
  auto names = [&](const char* app) {
    std::vector<std::string> list;
    ULONG length = static_cast<ULONG>(buffer.size());
    if (!PrfQueryProfileData(hini, app, nullptr, buffer.data(), &length)) return list;
    for (ULONG i = 0; i < length && buffer[i] != '\0'; i += std::strlen(&buffer[i]) + 1) {
      list.emplace_back(&buffer[i]);
    }
    return list;
  };
  for (const std::string& app : names(nullptr)) {
    for (const std::string& key : names(app.c_str())) {
      ULONG length = static_cast<ULONG>(buffer.size());
      std::string value = "<unreadable>";
      if (PrfQueryProfileData(hini, app.c_str(), key.c_str(), buffer.data(), &length)) {
        value.assign(buffer.data(), length);
      }
      (*out)[std::string(label) + ":" + app + "/" + key] = value;
    }
  }
}

// Every entry of a profile a call named, as the host reads it: a profile
// left behind empty differs from the one the call meant to write.
std::string NamedProfileEntries(const std::string& path) {
  HAB hab = WinInitialize(0);
  HINI hini = PrfOpenProfile(hab, path.c_str());
  std::map<std::string, std::string> entries;
  if (hini != 0) {
    DumpProfile(hini, "", &entries);
    PrfCloseProfile(hini);
  }
  WinTerminate(hab);
  if (hini == 0) return "<no profile>";
  std::string text;
  for (const auto& [entry, value] : entries) text += entry + "=" + value + ";";
  return text;
}

class FaultSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
  void SetUp() override {
    tavin_test::Interpreter().Reset();
    ktx::DisarmAllFaults();
    places_ = scratch_.Path(".places");
    saved_ = {"HOME",         "XDG_CONFIG_HOME", "XDG_DATA_HOME",   "XDG_RUNTIME_DIR",
              "KTX_USER_INI", "KTX_SYSTEM_INI",  "TAVIN_SWEEP_PATH"};
    for (const auto& name : saved_) {
      const char* value = std::getenv(name.c_str());
      old_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    setenv("HOME", (places_ + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (places_ + "/home/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (places_ + "/home/.local/share").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (places_ + "/run").c_str(), 1);
    setenv("KTX_USER_INI", (places_ + "/USER.INI").c_str(), 1);
    setenv("KTX_SYSTEM_INI", (places_ + "/SYSTEM.INI").c_str(), 1);
    setenv("TAVIN_SWEEP_PATH", "T:\\MSG;T:\\DATA\\Sub", 1);
    fs::create_directories(scratch_.Path(".sample"));
    tavin_test::MakeSampleProfiles(scratch_.Path(".sample"), scratch_.Path("DATA"));
  }

  void TearDown() override {
    ktx::DisarmAllFaults();
    ktx::RecordServiceCalls(false);
    for (const auto& [name, value] : old_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  // Everything in the scratch drive and both profiles, times apart.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> state;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(scratch_.path(), ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      std::string path = it->path().string();
      std::string name = it->path().filename().string();
      if (path.find("/.sample") != std::string::npos) continue;
      struct stat st;
      if (lstat(path.c_str(), &st) != 0) continue;
      std::ostringstream item;
      item << std::oct << (st.st_mode & 07777) << " type " << (st.st_mode & S_IFMT);
      if (S_ISLNK(st.st_mode)) {
        item << " -> " << fs::read_symlink(it->path(), ignored).string();
      } else if (S_ISREG(st.st_mode) && !IsProfileFile(name)) {
        std::ifstream in(path, std::ios::binary);
        item << " bytes " << in.rdbuf();
      }
      if (IsProfileFile(name) && (name.ends_with("-wal") || name.ends_with("-shm"))) {
        continue;  // SQLite's own companions come and go
      }
      if (S_ISREG(st.st_mode) && IsProfileFile(name) &&
          path.find("/.places/") == std::string::npos) {
        item << " entries " << NamedProfileEntries(path);
      }
      item << " ea " << Xattrs(path);
      state[path.substr(scratch_.path().size())] = item.str();
    }
    DumpProfile(HINI_USERPROFILE, "user", &state);
    DumpProfile(HINI_SYSTEMPROFILE, "system", &state);
    return state;
  }

  void LayFixture() {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(scratch_.path(), ignored)) {
      if (entry.path().filename() == ".sample") continue;
      for (auto it = fs::recursive_directory_iterator(entry.path(), ignored);
           it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (!it->is_symlink(ignored)) {
          fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
      }
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      fs::remove_all(entry.path(), ignored);
    }
    tavin_test::LaySampleTree(scratch_.path());
    // Laid once, beside the sample profiles, where the snapshots do not
    // read it: SysFileSearch only reads it.
    const std::string large = scratch_.Path(".sample/large.txt");
    if (GetParam().large_file && !fs::exists(large)) {
      std::string lines;
      for (int i = 0; lines.size() <= tavin::kRegionSearchFrom; ++i) {
        lines += "line " + std::to_string(i) + (i % 5 == 0 ? " beta\n" : "\n");
      }
      std::ofstream(large, std::ios::binary) << lines;
    }
    fs::create_directories(places_ + "/home/Desktop");
    fs::create_directories(places_ + "/run");
    tavin_test::CopySampleProfiles(places_ + "/USER.INI", places_ + "/SYSTEM.INI");
    tavin_test::Interpreter().Reset();
  }

  struct Outcome {
    tavin_test::CallResult result;
    std::map<std::string, std::string> state;
    long descriptors = 0;  // held after the call beyond those before it
    long threads = 0;
    bool terminal_changed = false;
  };

  // The call; with `armed`, how often that service was asked meanwhile.
  Outcome Run(RexxFunctionHandler* entry, const std::vector<Arg>& args,
              const std::string& armed = "", ULONG* reached = nullptr) {
    Outcome out;
    PrepareTerminal();
    termios before{};
    bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &before) == 0;
    long fds = static_cast<long>(Entries("/proc/self/fd"));
    long threads = static_cast<long>(Entries("/proc/self/task"));
    out.result = tavin_test::Invoke(entry, args);
    if (reached != nullptr) *reached = ktx::FaultCalls(armed.c_str());
    ktx::DisarmAllFaults();
    out.descriptors = static_cast<long>(Entries("/proc/self/fd")) - fds;
    out.threads = static_cast<long>(Entries("/proc/self/task")) - threads;
    termios after{};
    if (terminal && tcgetattr(STDIN_FILENO, &after) == 0) {
      out.terminal_changed = std::memcmp(&before, &after, sizeof before) != 0;
    }
    out.state = Snapshot();
    return out;
  }

  static bool Allowed(const std::vector<std::string>& answers, const std::string& text,
                      const std::string& unfaulted) {
    for (const std::string& answer : answers) {
      if (answer == "*") return true;
      if (answer.size() > 1 && answer.back() == '*' &&
          text.compare(0, answer.size() - 1, answer, 0, answer.size() - 1) == 0) {
        return true;
      }
      if (answer == "=" && text == unfaulted) return true;
      if (answer == "#" && !text.empty()) {
        char* end = nullptr;
        std::strtol(text.c_str(), &end, 10);
        if (*end == '\0' && text.find_first_not_of("-0123456789") == std::string::npos) return true;
      }
      if (answer == text) return true;
    }
    return false;
  }

  void Sweep(const tavin::FunctionEntry& function);

  // Runs the sweep in this (forked) process, in a session of its own whose
  // controlling terminal is a new pseudo-terminal, so that the console
  // functions have a terminal whose mode can be compared, and no person's
  // terminal is touched. Ends the process: 0 when every check held.
  [[noreturn]] void SweepOnTerminal(const tavin::FunctionEntry& function) {
    setsid();
    terminal_ = posix_openpt(O_RDWR | O_NOCTTY);
    int slave = -1;
    if (terminal_ >= 0 && grantpt(terminal_) == 0 && unlockpt(terminal_) == 0) {
      slave = open(ptsname(terminal_), O_RDWR);
    }
    if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0 || dup2(slave, STDIN_FILENO) < 0) {
      std::fprintf(stderr, "no pseudo-terminal for the sweep\n");
      std::exit(2);
    }
    close(slave);
    fcntl(terminal_, F_SETFL, O_NONBLOCK);
    setenv("TERM", "xterm", 1);
    Sweep(function);
    // LeakSanitizer, where it is built in, checks this process now, while
    // every object of the test is still in place; the process then ends
    // without running destructors that belong to the parent's test.
    bool leaked =
        __lsan_do_recoverable_leak_check != nullptr && __lsan_do_recoverable_leak_check() != 0;
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(::testing::Test::HasFailure() || leaked ? 1 : 0);
  }

  // Before each call: a key waits on the terminal (so reading one never
  // blocks), and nothing the last call wrote is left unread.
  void PrepareTerminal() {
    if (terminal_ < 0) return;
    char drained[4096];
    while (read(terminal_, drained, sizeof drained) > 0) {
    }
    tcflush(STDIN_FILENO, TCIFLUSH);
    if (write(terminal_, "k", 1) != 1) {
      ADD_FAILURE() << "cannot type on the sweep's terminal";
    }
  }

  int terminal_ = -1;
  tavin_test::ScratchDrive scratch_{'T', false};
  std::string places_;
  std::vector<std::string> saved_;
  std::map<std::string, std::optional<std::string>> old_;
};

TEST_P(FaultSweep, EveryFailingCallLeavesASoundState) {
  const SweepCase& c = GetParam();
  const tavin::FunctionEntry* function =
      tavin_test::FunctionNamed(c.function, std::strlen(c.function));
  ASSERT_NE(function, nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SweepOnTerminal(*function);  // does not return
  }
  int status = 0;
  bool ended = false;
  for (int waited = 0; waited < 1200 && !ended; ++waited) {
    ended = waitpid(child, &status, WNOHANG) == child;
    if (!ended) usleep(100 * 1000);
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  EXPECT_TRUE(ended) << "the sweep hung";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the sweep failed (see its messages above), status " << status;
}

void FaultSweep::Sweep(const tavin::FunctionEntry& function) {
  const SweepCase& c = GetParam();
  RexxFunctionHandler* entry = tavin_test::EntryPoint(function);
  ASSERT_NE(entry, nullptr);

  LayFixture();
  const auto before = Snapshot();
  ktx::RecordServiceCalls(true);
  const Outcome intended = Run(entry, c.args);
  ktx::RecordServiceCalls(false);
  const auto services = ktx::RecordedServiceCalls();
  // The unfaulted call must be one the table means: a valid call.
  ASSERT_EQ(intended.result.rc, tavin::CALL_VALID);

  int runs = 0;
  for (const auto& [service, unfaulted_calls] : services) {
    (void)unfaulted_calls;
    if (IsRelease(service)) continue;
    for (ULONG nth = 1;; ++nth) {
      SCOPED_TRACE(service + " fails at call " + std::to_string(nth));
      LayFixture();
      ktx::ArmFault(service.c_str(), FaultCode(service), nth - 1, 1);
      ULONG reached = 0;
      const Outcome faulted = Run(entry, c.args, service, &reached);
      if (reached < nth) break;  // the Nth call is no longer reached
      ++runs;

      EXPECT_EQ(faulted.result.rc, tavin::CALL_VALID);
      EXPECT_FALSE(faulted.result.overlong);
      EXPECT_TRUE(Allowed(c.answers, faulted.result.text, intended.result.text))
          << "answer '" << faulted.result.text << "'";
      EXPECT_LE(faulted.descriptors, std::max(0L, intended.descriptors));
      EXPECT_LE(faulted.threads, std::max(0L, intended.threads));
      EXPECT_FALSE(faulted.terminal_changed);
      std::set<std::string> names;
      for (const auto* state : {&before, &intended.state, &faulted.state}) {
        for (const auto& item : *state) names.insert(item.first);
      }
      for (const std::string& name : names) {
        auto value = [&](const std::map<std::string, std::string>& state) {
          auto it = state.find(name);
          return it == state.end() ? std::string("<absent>") : it->second;
        };
        std::string now = value(faulted.state);
        EXPECT_TRUE(now == value(before) || now == value(intended.state))
            << name << " is neither as before nor as intended: " << now.substr(0, 200);
      }
    }
  }
  std::cout << "[ sweep    ] " << c.function << " (" << c.path << "): " << runs
            << " faulted runs over " << services.size() << " services\n";
}

TEST(FaultSweepTable, HasARowForEveryFunction) {
  for (const auto& entry : tavin::kFunctionTable) {
    bool found = false;
    for (const SweepCase& c : kCases) found = found || std::strcmp(c.function, entry.name) == 0;
    EXPECT_TRUE(found) << entry.name << " has no case in the sweep";
  }
}

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.function << " (" << c.path << ")"; }

std::string CaseName(const ::testing::TestParamInfo<SweepCase>& info) {
  std::string name = std::string(info.param.function) + "_" + info.param.path;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Functions, FaultSweep, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
