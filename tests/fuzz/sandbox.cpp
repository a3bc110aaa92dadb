#include "sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/landlock.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "far_end.h"
#include "host/linux/core/injected_values.h"
#include "host/linux/files/names.h"
#include "host/linux/profiles/profile_places.h"
#include "support/entry_points.h"
#include "support/interpreter.h"
#include "support/sample_profiles.h"
#include "support/sample_tree.h"

namespace tavin_fuzz {
namespace {

namespace fs = std::filesystem;

std::string& Root() {
  static std::string* root = new std::string;
  return *root;
}

std::string At(const std::string& relative) { return Root() + "/" + relative; }

[[noreturn]] void Refuse(const std::string& why) {
  std::fprintf(stderr, "tavin fuzz: refusing to run: %s\n", why.c_str());
  std::_Exit(2);
}

std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  return realpath(path.c_str(), real) ? std::string(real) : std::string();
}

bool Inside(const std::string& path) {
  return path.size() > Root().size() + 1 && path.compare(0, Root().size() + 1, Root() + "/") == 0;
}

// A place that may not exist yet is judged by its nearest existing parent.
bool PlaceInside(std::string path) {
  while (!path.empty()) {
    std::string real = RealPath(path);
    if (!real.empty()) return real == Root() || Inside(real);
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    path.erase(slash);
  }
  return false;
}

// Read-only directories would stop the removal.
void RemoveTree(const std::string& path) {
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(path, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (!it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path, ignored);
}

// PATH as the target was started with.
const std::string& StartingPath() {
  static const std::string* path =
      new std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  return *path;
}

void SetPlace(const char* setting, const std::string& relative) {
  setenv(setting, At(relative).c_str(), 1);
}

void WriteFile(const std::string& relative, const std::string& bytes, mode_t mode = 0644) {
  std::ofstream out(At(relative), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  chmod(At(relative).c_str(), mode);
}

void MakePlaces() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/tavin-fuzz.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) Refuse("cannot make " + pattern);
  Root() = RealPath(pattern);
  for (const char* dir : {"bin", "drives", "run/ktx/pipe", "template"}) {
    fs::create_directories(At(dir));
  }
  StartingPath();
  // A stand-in for tmux, found through PATH while an input's scene has a
  // pane: it prints the pane the scene gives, and never reaches a tmux
  // server.
  WriteFile("bin/tmux", "#!/bin/sh\nexec /bin/cat '" + At("pane") + "'\n", 0755);
  // C, D and H hold files; E is mapped to a directory that is not there;
  // every other letter is unmapped. P holds the profiles, so a profile can
  // be named as a file too.
  std::string drives = "C=" + At("drives/c") + ";D=" + At("drives/d") +
                       ";E=" + At("drives/e-missing") + ";H=" + At("home") + ";P=" + At("profiles");
  setenv("KTX_DRIVES", drives.c_str(), 1);
  SetPlace("KTX_USER_INI", "profiles/USER.INI");
  SetPlace("KTX_SYSTEM_INI", "profiles/SYSTEM.INI");
  SetPlace("HOME", "home");
  SetPlace("XDG_CONFIG_HOME", "home/.config");
  SetPlace("XDG_DATA_HOME", "home/.local/share");
  SetPlace("XDG_RUNTIME_DIR", "run");
  setenv("DPATH", "C:\\MSG;D:\\", 1);
  setenv("TAVIN_FUZZ_PATH", "C:\\DATA;D:\\", 1);
  // The console finds no terminal, and no multiplexer to read a pane from.
  unsetenv("TMUX");
  unsetenv("TMUX_PANE");
}

// Every place the host will use, as the host itself works it out.
void CheckPlaces() {
  const ktx::DriveTable table = *ktx::CurrentDriveTable();
  for (int drive = 1; drive <= 26; ++drive) {
    if (table.Mapped(drive) && !PlaceInside(table.directory[drive])) {
      Refuse("drive " + std::string(1, char('A' + drive - 1)) + " is outside");
    }
  }
  if (!PlaceInside(ktx::UserProfilePath())) Refuse("user profile is outside");
  if (!PlaceInside(ktx::SystemProfilePath())) Refuse("system profile is outside");
  for (const char* setting : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
    const char* value = std::getenv(setting);
    if (value == nullptr || !PlaceInside(value)) {
      Refuse(std::string(setting) + " is outside");
    }
  }
}

// No controlling terminal, and standard input /dev/null until the sandbox's
// own terminal takes its place (far_end.h).
void LeaveTerminal() {
  int null = open("/dev/null", O_RDONLY);
  if (null < 0 || dup2(null, STDIN_FILENO) < 0) Refuse("no /dev/null");
  close(null);
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
  if (tty >= 0) {
    close(tty);
    setsid();
    tty = open("/dev/tty", O_RDWR | O_NOCTTY);
    if (tty >= 0) Refuse("still has a controlling terminal (run it under setsid)");
  }
}

// A listening socket in the pipe directory, so waiting for a pipe can
// succeed, and one that is bound but does not listen.
void OpenPipes() {
  for (const char* name : {"server", "idle"}) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = At(std::string("run/ktx/pipe/") + name);
    if (fd < 0 || path.size() >= sizeof address.sun_path) Refuse("no pipes");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      Refuse("cannot bind " + path);
    }
    if (std::strcmp(name, "server") == 0 && listen(fd, 4) != 0) {
      Refuse("cannot listen on " + path);
    }
    // Both stay open for the life of the process.
  }
}

// Newer than the system headers may know; the kernel tells which it has.
constexpr __u64 kLandlockTruncate = 1ULL << 14;

// Landlock confines creation, writing and removal, but not a change of
// attributes, times or extended attributes: a host service that takes a
// Linux path (a desktop object named by one) could still change those on
// any file the process may change. So the fuzzer runs as an account that
// owns nothing: as root it becomes nobody; as anyone else it refuses,
// since its own files would be open to such changes.
void BecomeNobody() {
  constexpr uid_t kNobody = 65534;
  if (geteuid() != 0) {
    if (getuid() == kNobody) return;
    Refuse(
        "run as root, so that the fuzzer can become an account that owns "
        "nothing (nobody)");
  }
  if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0 ||
      getuid() != kNobody) {
    Refuse("cannot become nobody");
  }
  // Changing the user makes the process undumpable, which would keep
  // LeakSanitizer from stopping its threads.
  prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
}

struct LandlockRule {
  std::string path;
  __u64 access;
};

// The places the fuzzing engine writes to: the working directory (crash
// files), TMPDIR (its fork mode's work), the corpus directories it is
// given and the directories of any path option.
std::vector<std::string> EngineDirectories(int argc, char** argv) {
  std::vector<std::string> dirs;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) != nullptr) dirs.push_back(cwd);
  if (const char* tmp = std::getenv("TMPDIR")) dirs.push_back(tmp);
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg[0] != '-') {
      if (fs::is_directory(arg)) dirs.push_back(arg);
      continue;
    }
    size_t eq = arg.find('=');
    if (eq == std::string::npos) continue;
    std::string value = arg.substr(eq + 1);
    if (value.find('/') == std::string::npos) continue;
    dirs.push_back(fs::is_directory(value) ? value : fs::path(value).parent_path().string());
  }
  return dirs;
}

void ConfineWrites(int argc, char** argv) {
  long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) Refuse("the kernel offers no Landlock to confine writes");
  __u64 changes = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                  LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                  LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                  LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                  LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (abi >= 2) changes |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) changes |= kLandlockTruncate;
  landlock_ruleset_attr attr{};
  attr.handled_access_fs = changes;
  int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (ruleset < 0) Refuse("cannot make a Landlock ruleset");

  // Pseudo-terminals may be opened for writing, since a fuzzing job that
  // the engine starts inherits this confinement before it makes its own
  // terminal; as nobody, the process can open no terminal but its own.
  std::vector<LandlockRule> rules{{Root(), changes},
                                  {"/dev/null", LANDLOCK_ACCESS_FS_WRITE_FILE},
                                  {"/dev/ptmx", LANDLOCK_ACCESS_FS_WRITE_FILE},
                                  {"/dev/pts", LANDLOCK_ACCESS_FS_WRITE_FILE}};
  for (const std::string& dir : EngineDirectories(argc, argv)) {
    rules.push_back({dir, changes});
  }
  for (const LandlockRule& rule : rules) {
    int fd = open(rule.path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    fstat(fd, &st);
    landlock_path_beneath_attr beneath{};
    beneath.parent_fd = fd;
    // Rights that only directories carry are refused on a file.
    beneath.allowed_access =
        S_ISDIR(st.st_mode)
            ? rule.access
            : rule.access & (LANDLOCK_ACCESS_FS_WRITE_FILE | (abi >= 3 ? kLandlockTruncate : 0));
    long added = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
    close(fd);
    if (added != 0) Refuse("cannot allow writes beneath " + rule.path);
  }
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) {
    Refuse("cannot confine writes");
  }
  close(ruleset);
}

// Proof that the confinement holds: a file outside every allowed place
// cannot be made.
void CheckConfinement() {
  std::string outside = "/tavin-fuzz-probe." + std::to_string(getpid());
  int fd = open(outside.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd >= 0) {
    close(fd);
    unlink(outside.c_str());
    Refuse("writes outside the sandbox are not confined");
  }
}

// Files the line reader takes in chunks: a carriage return and its line
// feed on either side of the first chunk's end, a Ctrl-Z in the second
// chunk, a file of exactly one chunk, a line longer than a chunk, and a
// file past 4 GiB (sparse) whose last line lies beyond it.
struct LargeFile {
  const char* name;
  std::string bytes;
};

std::vector<LargeFile> MakeLargeFiles() {
  std::string lines;
  for (int i = 0; lines.size() < 150000; ++i) {
    lines += "line " + std::to_string(i) + " of a large file, with beta\n";
  }
  std::string split = lines;
  split.replace(65535, 2, "\r\n");
  std::string stopped = lines.substr(0, 90000);
  stopped[70000] = '\x1a';
  return {{"drives/d/large.txt", split},
          {"drives/d/ctrlz.txt", stopped},
          {"drives/d/chunk.txt", lines.substr(0, 65536)},
          {"drives/d/longline.txt", std::string(100000, 'x') + "beta\nend\n"}};
}

void LayLargeFiles() {
  static const std::vector<LargeFile>* files = new std::vector<LargeFile>(MakeLargeFiles());
  for (const LargeFile& file : *files) WriteFile(file.name, file.bytes);
  int fd = open(At("drives/d/huge.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string first = "first line\n", last = "last line, beta\n";
  if (fd < 0 || pwrite(fd, first.data(), first.size(), 0) < 0 ||
      pwrite(fd, last.data(), last.size(), off_t{1} << 32) < 0) {
    Refuse("cannot lay the large files");
  }
  close(fd);
}

// Objects with ids for a call to find, rename, update, move or destroy:
// one of each class, a program inside a folder, and one in each
// predefined folder. Made as a program makes them, through the entry point.
void MakeDesktopObjects() {
  static RexxFunctionHandler* create =
      tavin_test::EntryPoint(*tavin_test::FunctionNamed("SysCreateObject", 15));
  const std::vector<tavin_test::Arg> objects[] = {
      {"KTXFolder", "Fuzz Folder", "<KTX_DESKTOP>", "OBJECTID=<FZ_FOLDER>"},
      {"KTXProgram", "Fuzz Program", "<FZ_FOLDER>",
       "EXENAME=C:\\prog.cmd;PARAMETERS=%1;STARTUPDIR=C:\\DATA;OBJECTID=<FZ_PROGRAM>"},
      {"KTXURL", "Fuzz Link", "<KTX_DESKTOP>", "URL=https://example.org/;OBJECTID=<FZ_URL>"},
      {"KTXFile", "fuzz.txt", "<FZ_FOLDER>", "OBJECTID=<FZ_FILE>"},
      {"KTXLink", "fuzz-data", "<KTX_DESKTOP>", "TARGET=C:\\DATA;OBJECTID=<FZ_LINK>"},
      {"KTXProgram", "Fuzz Menu", "<KTX_PROGRAMS>",
       "EXENAME=C:\\prog.cmd;TERMINAL=YES;OBJECTID=<FZ_MENU>"},
      {"KTXProgram", "Fuzz Start", "<KTX_AUTOSTART>", "EXENAME=C:\\prog.cmd;OBJECTID=<FZ_START>"},
      {"KTXFolder", "Fuzz Empty", "<FZ_FOLDER>", "OBJECTID=<FZ_EMPTY>"},
  };
  tavin_test::Interpreter().Reset();
  for (const auto& args : objects) {
    if (tavin_test::Invoke(create, args).text != "1") {
      Refuse("cannot make the desktop object of " + *args[3]);
    }
  }
}

// What a writer of desktop entries killed halfway leaves in a folder, for
// the next writer there to clean up: entries of a process that is gone, a
// directory among them, one of a process that lives (kept), and one of
// the older form without a process, an hour old.
void LayLeftovers() {
  WriteFile("home/Desktop/.ktx-entry.2147483646.a1b2c3", "[Desktop Entry]\n");
  mkdir(At("home/Desktop/.ktx-entry.2147483646.d4e5f6").c_str(), 0755);
  WriteFile("home/Desktop/.ktx-entry.2147483646.d4e5f6/.directory", "[Desktop Entry]\n");
  WriteFile("home/Desktop/.ktx-entry.1.g7h8i9", "[Desktop Entry]\n");
  WriteFile("home/Desktop/.ktx-entry.old", "[Desktop Entry]\n");
  struct timespec hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  utimensat(AT_FDCWD, At("home/Desktop/.ktx-entry.old").c_str(), hour_ago, 0);
}

// The fixture in three parts, each laid again only when a call changed
// it: drive C (the sample tree), drive D (the large files), and the home
// directory with the profiles (the desktop objects live in both).
struct Area {
  std::vector<std::string> dirs;  // emptied and watched, all beneath them
  void (*lay)();
  int notices = -1;
  bool changed = true;
};

void LayDriveC() { tavin_test::LaySampleTree(At("drives/c")); }

void LayDriveD() {
  WriteFile("drives/d/other.txt", "on drive d\n");
  LayLargeFiles();
}

void LayHome() {
  std::error_code ignored;
  for (const char* dir : {"home/Desktop", "home/.config"}) {
    fs::create_directories(At(dir), ignored);
  }
  WriteFile("home/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
  tavin_test::CopySampleProfiles(At("profiles/USER.INI"), At("profiles/SYSTEM.INI"));
  MakeDesktopObjects();
  LayLeftovers();
}

std::vector<Area>& Areas() {
  static std::vector<Area>* areas = new std::vector<Area>{
      {{"drives/c"}, LayDriveC}, {{"drives/d"}, LayDriveD}, {{"home", "profiles"}, LayHome}};
  return *areas;
}

// Watches a directory and every directory beneath it, links not followed.
void WatchTree(int notices, const std::string& dir) {
  const uint32_t changes = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                           IN_DELETE_SELF | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF;
  if (inotify_add_watch(notices, dir.c_str(), changes) < 0) {
    Refuse("cannot watch " + dir);
  }
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored)) {
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
      WatchTree(notices, entry.path().string());
    }
  }
}

void LayArea(Area& area) {
  std::error_code ignored;
  for (const std::string& dir : area.dirs) {
    RemoveTree(At(dir));
    fs::create_directories(At(dir), ignored);
  }
  area.lay();
  if (area.notices >= 0) close(area.notices);
  area.notices = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (area.notices < 0) Refuse("no change notices");
  for (const std::string& dir : area.dirs) WatchTree(area.notices, At(dir));
  area.changed = false;
}

}  // namespace

std::string InSandbox(const std::string& linux_path) { return Root() + linux_path; }

// The directory the engine works in, as it was before the first input.
int EngineDirectory() {
  static int fd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd;
}

void StartInDriveC() {
  if (EngineDirectory() < 0 || chdir(At("drives/c").c_str()) != 0) {
    Refuse("cannot enter drive C");
  }
}

void LeaveDriveC() {
  if (fchdir(EngineDirectory()) != 0) Refuse("cannot go back to the engine's directory");
}

void WriteMessageFile(const std::optional<std::string>& bytes) {
  static bool written = false;
  if (bytes) {
    WriteFile("drives/c/MSG/FUZZ.MSG", *bytes);
  } else if (written) {
    unlink(At("drives/c/MSG/FUZZ.MSG").c_str());
  }
  written = bytes.has_value();
  // Its own change is not the call's.
  alignas(inotify_event) char notices[4096];
  while (read(Areas()[0].notices, notices, sizeof notices) > 0) {
  }
}

void SetHostSettings(const Scene& scene) {
  if (scene.mounts) {
    std::string text = *scene.mounts;
    for (const auto& [mark, dir] : {std::pair<const char*, const char*>{"$C", "drives/c"},
                                    {"$D", "drives/d"},
                                    {"$H", "home"}}) {
      for (size_t at = 0; (at = text.find(mark, at)) != std::string::npos;) {
        text.replace(at, 2, At(dir));
        at += At(dir).size();
      }
    }
    WriteFile("mountinfo", text);
    SetPlace("KTX_MOUNTINFO", "mountinfo");
  }
  if (!scene.volume.empty()) ktx::InjectValues("DosQueryFSInfo", scene.volume);
  if (!scene.kernel.empty()) ktx::InjectValues("DosQuerySysInfo", scene.kernel);
  if (scene.clock) setenv("KTX_CLOCK", scene.clock->c_str(), 1);
  if (scene.pane) {
    WriteFile("pane", *scene.pane);
    SetPlace("TMUX", "tmux-server,1,0");
    setenv("TMUX_PANE", "%0", 1);
    SetPlace("PATH", "bin");
  }
}

void ClearHostSettings() {
  setenv("PATH", StartingPath().c_str(), 1);
  unsetenv("TMUX");
  unsetenv("TMUX_PANE");
  unsetenv("KTX_MOUNTINFO");
  unsetenv("KTX_CLOCK");
  ktx::ClearAllInjectedValues();
}

void EnterSandbox(int argc, char** argv) {
  BecomeNobody();
  MakePlaces();
  std::atexit([] { RemoveTree(Root()); });
  CheckPlaces();
  LeaveTerminal();
  OpenFarEnd();
  tavin_test::MakeSampleProfiles(At("template"), At("home/Desktop"));
  OpenPipes();
  ConfineWrites(argc, argv);
  CheckConfinement();
  StartFarEnd();
  ResetSandbox();
}

void ResetSandbox() {
  for (Area& area : Areas()) {
    if (area.changed) LayArea(area);
  }
}

bool SandboxChanged() {
  bool changed = false;
  for (Area& area : Areas()) {
    alignas(inotify_event) char notices[4096];
    while (read(area.notices, notices, sizeof notices) > 0) area.changed = true;
    changed = changed || area.changed;
  }
  return changed;
}

}  // namespace tavin_fuzz
