// The fuzzing target: every input is a call (or a few of the same) of one
// of the library's entry points, through the in-test interpreter, in a
// sandbox that every input finds as the fixture left it, in the scene the
// input sets (its terminal, locale, faults, message file, mount table,
// clock). Any crash, sanitizer report, leak or hang is a finding, and so
// is an answer the frame never gives.
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "call_decoder.h"
#include "far_end.h"
#include "frame/call.h"
#include "host/linux/core/fault.h"
#include "host/linux/desktop/desktop_service.h"
#include "host/linux/files/listing_cache.h"
#include "sandbox.h"
#include "scene.h"
#include "support/entry_points.h"
#include "support/interpreter.h"

namespace {

void SetPoolBehaviour(const tavin_fuzz::DecodedCall& call) {
  auto& pool = tavin_test::Interpreter();
  pool.Reset();
  switch (call.pool) {
    case tavin_fuzz::PoolBehaviour::kAccept: break;
    case tavin_fuzz::PoolBehaviour::kRefuseAll:
      pool.refuse = [](const std::string&) { return true; };
      break;
    case tavin_fuzz::PoolBehaviour::kRefuseNth:
      pool.refuse = [nth = call.refuse_nth, seen = 0ul](const std::string&) mutable {
        return ++seen == nth;
      };
      break;
  }
}

// Failing a service that releases something leaks by design (it fails
// before it releases), so a schedule never fails these.
constexpr const char* kReleasingServices[] = {"DosClose", "DosFindClose", "DosFreeMem",
                                              "PrfCloseProfile", "WinTerminate"};

// A fault with the code 0 has a service answer success without doing its
// work, which no service does: a walk whose DosFindNext answers so goes on
// for ever. Such entries are taken out before the host reads the schedule.
std::string WithoutSuccessCodes(const std::string& schedule) {
  std::string kept;
  size_t start = 0;
  while (start <= schedule.size()) {
    size_t end = schedule.find(';', start);
    if (end == std::string::npos) end = schedule.size();
    std::string entry = schedule.substr(start, end - start);
    size_t eq = entry.find('=');
    const char* code = eq == std::string::npos ? "" : entry.c_str() + eq + 1;
    char* digits_end = nullptr;
    bool success = std::strtoul(code, &digits_end, 10) == 0 && digits_end != code;
    if (!success) kept += entry + ";";
    start = end + 1;
  }
  return kept;
}

void ArmScheduledFaults(const std::string& schedule) {
  if (schedule.empty()) return;
  ktx::ArmFaults(WithoutSuccessCodes(schedule));
  for (const char* service : kReleasingServices) ktx::DisarmFault(service);
}

// The signal that ends a wait: handled, so that a sleep ends early as it
// does on Ctrl-C in a program, and aimed at the calling thread alone.
constexpr int kWaitEnds = 0;  // offset from SIGRTMIN

void NothingToDo(int) {}

class WaitEnder {
 public:
  explicit WaitEnder(int after_ms) {
    if (after_ms <= 0) return;
    struct sigaction action = {};
    action.sa_handler = NothingToDo;
    sigaction(SIGRTMIN + kWaitEnds, &action, nullptr);
    struct sigevent event = {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGRTMIN + kWaitEnds;
    event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
    if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) return;
    armed_ = true;
    struct itimerspec when = {};
    when.it_value.tv_nsec = after_ms * 1000000L;
    when.it_interval.tv_nsec = 2 * 1000000L;
    timer_settime(timer_, 0, &when, nullptr);
  }
  ~WaitEnder() {
    if (armed_) timer_delete(timer_);
  }
  WaitEnder(const WaitEnder&) = delete;
  WaitEnder& operator=(const WaitEnder&) = delete;

 private:
  timer_t timer_{};
  bool armed_ = false;
};

constexpr std::chrono::milliseconds kRepeatWithin{1000};

RexxFunctionHandler* SysGetKeyEntry() {
  static RexxFunctionHandler* entry =
      tavin_test::EntryPoint(*tavin_test::FunctionNamed("SysGetKey", 9));
  return entry;
}

// SysGetKey holds an extended key's scan code for its next call; that call
// is made now, so that the next input starts without it.
void TakeHeldScanCode(const tavin_fuzz::DecodedCall& call, const tavin_test::CallResult& result) {
  if (tavin_test::EntryPoint(*call.function) != SysGetKeyEntry()) return;
  if (result.text.size() != 1 || (result.text[0] != '\0' && result.text[0] != '\xe0')) {
    return;
  }
  tavin_test::Invoke(SysGetKeyEntry(), {"NOECHO"});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tavin_fuzz::EnterSandbox(*argc, *argv);
  for (const auto& entry : tavin::kFunctionTable) {
    if (tavin_test::EntryPoint(entry) == nullptr) {
      std::fprintf(stderr, "tavin fuzz: no entry point for %s\n", entry.name);
      std::_Exit(2);
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  tavin_fuzz::Scene scene = tavin_fuzz::DecodeScene(&input);
  tavin_fuzz::DecodedCall call = tavin_fuzz::DecodeCall(input);
  // Linux full names are taken inside the sandbox: SysFileTree('/*', s,
  // 'S') would otherwise walk the whole machine, which takes minutes.
  for (tavin_test::Arg& arg : call.args) {
    if (arg && !arg->empty() && (*arg)[0] == '/') arg = tavin_fuzz::InSandbox(*arg);
  }
  tavin_fuzz::StartInDriveC();
  tavin_fuzz::WriteMessageFile(scene.messages);
  tavin_fuzz::SetHostSettings(scene);
  tavin_fuzz::BeginInput(scene);
  ArmScheduledFaults(scene.faults);
  tavin_test::CallResult result;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < scene.calls; ++i) {
    // A call that takes long by nature (a search of the 4 GiB file) is not
    // repeated, so that no input comes near the engine's time limit.
    if (i > 0 && std::chrono::steady_clock::now() - start > kRepeatWithin) break;
    if (static_cast<size_t>(i) < scene.typed.size()) tavin_fuzz::Send(scene.typed[i]);
    SetPoolBehaviour(call);
    {
      WaitEnder ender(call.interrupt_after_ms);
      result = tavin_test::Invoke(tavin_test::EntryPoint(*call.function), call.args);
    }
    // The frame answers nothing but these two, and a result in the supplied
    // buffer never claims more than the buffer holds.
    if (result.rc != tavin::CALL_VALID && result.rc != tavin::CALL_INCORRECT) {
      std::fprintf(stderr, "%s answered %lu\n", call.function->name, result.rc);
      std::abort();
    }
    if (result.overlong) {
      std::fprintf(stderr, "%s set a result longer than its buffer\n", call.function->name);
      std::abort();
    }
  }
  if (scene.line) tavin_fuzz::ReadLine();
  ktx::DisarmAllFaults();
  tavin_fuzz::LeaveDriveC();
  // What the process keeps between calls goes, so that no input leaves
  // anything to the next.
  TakeHeldScanCode(call, result);
  tavin_fuzz::EndInput();
  tavin_fuzz::ClearHostSettings();
  ktx::ResetDesktopState();
  ktx::ForgetDirectoryListings();
  if (tavin_fuzz::SandboxChanged()) tavin_fuzz::ResetSandbox();
  return 0;
}
