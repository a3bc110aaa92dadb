// VioSetCurPos, VioGetCurPos, VioGetCurType and VioSetCurType.
#include "host/linux/console/cursor.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/errors.h"
#include "host/linux/console/input.h"
#include "host/linux/console/position_report.h"
#include "host/linux/console/session.h"
#include "host/linux/console/terminal.h"
#include "host/linux/core/errno_map.h"
#include "host/linux/core/fault.h"
#include "host/vio.h"

namespace ktx {
namespace {

// How long the terminal has to answer a position request. A terminal that
// does not know the request never answers, and then this is what every
// query of the position costs.
constexpr std::chrono::milliseconds kReportWait{300};
// How long a query waits for a key read in another thread to finish.
constexpr std::chrono::milliseconds kInputBusyWait{200};

// The position and the record live in the session, as the terminal's.
struct CursorState {
  std::mutex& mutex;
  int& row;
  int& column;
  VIOCURSORINFO& record;
};

CursorState State() {
  ConsoleSession& s = Session();
  return {s.cursor_mutex, s.row, s.column, s.record};
}

void RememberedPosition(PUSHORT row, PUSHORT column) {
  CursorState s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  *row = static_cast<USHORT>(s.row);
  *column = static_cast<USHORT>(s.column);
}

// Reads what the terminal already sent into the pending input, without
// waiting: none of it can be the answer to a request not yet written.
void TakeWhatCameBefore(const Terminal& terminal) {
  PendingInput& pending = PendingInput::Instance();
  unsigned char chunk[4096];
  while (pending.Size() < PendingInput::kCapacity) {
    size_t room = std::min(sizeof chunk, PendingInput::kCapacity - pending.Size());
    InputRead read = ReadInput(terminal.input(), chunk, room, std::chrono::milliseconds{0});
    if (read.status != InputStatus::Read) return;
    pending.Append(chunk, read.count);
  }
}

// Takes the late answers out of the pending input, as many as are
// expected.
void DropLateAnswersPending() {
  PendingInput& pending = PendingInput::Instance();
  LateAnswers& late = LateAnswers::Instance();
  if (late.Expected() == 0 || pending.Empty()) return;
  std::vector<unsigned char> bytes(pending.Size());
  bytes.resize(pending.Take(bytes.data(), bytes.size()));
  PositionReport report;
  size_t from = 0;
  while (late.Expected() > 0 &&
         FindPositionReport(bytes.data() + from, bytes.size() - from, &report)) {
    late.Match();
    bytes.erase(bytes.begin() + static_cast<long>(from + report.begin),
                bytes.begin() + static_cast<long>(from + report.end));
    from += report.begin;
  }
  pending.Append(bytes.data(), bytes.size());
}

// Asks the terminal where its cursor is (1-based in the answer). Every
// byte that arrives meanwhile and is not the answer stays input to be
// read, in its order; reading stops at the end of the answer.
APIRET AskPosition(const Terminal& terminal, const std::string& request, int* row, int* column) {
  std::unique_lock<std::timed_mutex> input(InputLock(), kInputBusyWait);
  if (!input.owns_lock()) return ERROR_SEM_TIMEOUT;
  RawInputScope raw(terminal.input());
  PendingInput& pending = PendingInput::Instance();
  LateAnswers& late = LateAnswers::Instance();
  if (late.Expected() > 0) {
    TakeWhatCameBefore(terminal);
    DropLateAnswersPending();
  }
  if (!terminal.Write(request)) return ERROR_NOT_READY;
  std::vector<unsigned char> arrived;
  // An answer taken for a late one while a late one was expected: when no
  // other follows, the late one went to another reader and this was ours.
  bool held = false;
  PositionReport held_report;
  const auto deadline = std::chrono::steady_clock::now() + kReportWait;
  APIRET rc = ERROR_SEM_TIMEOUT;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // With the pending input full, the rest stays in the terminal.
    size_t room = PendingInput::kCapacity -
                  std::min(PendingInput::kCapacity, pending.Size() + arrived.size());
    if (room == 0) break;
    unsigned char chunk[4096];
    InputRead read = ReadInput(terminal.input(), chunk, std::min(room, sizeof chunk), left);
    if (read.status != InputStatus::Read) {
      if (read.status != InputStatus::TimedOut) rc = ERROR_NOT_READY;
      break;
    }
    arrived.insert(arrived.end(), chunk, chunk + read.count);
    PositionReport report;
    while (FindPositionReport(arrived.data(), arrived.size(), &report)) {
      arrived.erase(arrived.begin() + static_cast<long>(report.begin),
                    arrived.begin() + static_cast<long>(report.end));
      if (late.Match()) {
        held = true;
        held_report = report;
        continue;
      }
      // Keys typed while the report was awaited stay keys to be read.
      pending.Append(arrived.data(), arrived.size());
      *row = report.row;
      *column = report.column;
      return NO_ERROR;
    }
  }
  pending.Append(arrived.data(), arrived.size());
  if (held) {
    late.Clear();
    *row = held_report.row;
    *column = held_report.column;
    return NO_ERROR;
  }
  if (rc == ERROR_SEM_TIMEOUT) late.Add();
  return rc;
}

}  // namespace

void RememberCursorPosition(int row, int column) {
  CursorState s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.row = row;
  s.column = column;
}

void ResetConsoleState() {
  std::lock_guard<std::timed_mutex> input(InputLock());
  PendingInput::Instance().Clear();
  LateAnswers::Instance().Clear();
  CursorState s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.row = 0;
  s.column = 0;
  s.record = {14, 15, 1, 0};
  ShowCursorOnExit("", 0);
}

}  // namespace ktx

extern "C" USHORT VioSetCurPos(USHORT usRow, USHORT usColumn, HVIO hvio) {
  (void)hvio;
  if (auto code = ktx::TakeFault("VioSetCurPos")) return static_cast<USHORT>(*code);
  return static_cast<USHORT>(ktx::Guarded([&]() -> APIRET {
    ktx::Terminal terminal;
    int rows = 0, columns = 0;
    // A position off the screen moves nothing and is not remembered. This
    // library's own rule: without a terminal too, on the screen that the
    // mode reports (LINES and COLUMNS, else 25 by 80), so that a position
    // is never answered back that no screen of that size has.
    ktx::ScreenSize(terminal, &rows, &columns);
    if (usRow >= rows || usColumn >= columns) return ERROR_INVALID_PARAMETER;
    ktx::RememberCursorPosition(usRow, usColumn);
    if (!terminal.HasOutput()) return ERROR_INVALID_HANDLE;
    const ktx::TerminalCapabilities& caps = ktx::CapabilitiesOfTerminal();
    if (caps.cursor_address.empty()) return ERROR_NOT_READY;
    return terminal.Write(ktx::Parameterised(caps.cursor_address, usRow, usColumn))
               ? NO_ERROR
               : ERROR_NOT_READY;
  }));
}

extern "C" USHORT VioGetCurPos(PUSHORT pusRow, PUSHORT pusColumn, HVIO hvio) {
  (void)hvio;
  if (auto code = ktx::TakeFault("VioGetCurPos")) return static_cast<USHORT>(*code);
  if (pusRow == nullptr || pusColumn == nullptr) return ERROR_INVALID_PARAMETER;
  ktx::RememberedPosition(pusRow, pusColumn);
  return static_cast<USHORT>(ktx::Guarded([&]() -> APIRET {
    ktx::Terminal terminal;
    if (!terminal.HasOutput() || !terminal.HasInput()) return ERROR_INVALID_HANDLE;
    const ktx::TerminalCapabilities& caps = ktx::CapabilitiesOfTerminal();
    if (caps.position_request.empty()) return ERROR_NOT_READY;
    int row = 0, column = 0;
    APIRET rc = ktx::AskPosition(terminal, caps.position_request, &row, &column);
    if (rc != NO_ERROR || row < 1 || column < 1 || row > 0xFFFF || column > 0xFFFF) {
      return rc != NO_ERROR ? rc : ERROR_NOT_READY;
    }
    ktx::RememberCursorPosition(row - 1, column - 1);
    *pusRow = static_cast<USHORT>(row - 1);
    *pusColumn = static_cast<USHORT>(column - 1);
    return NO_ERROR;
  }));
}

extern "C" USHORT VioGetCurType(PVIOCURSORINFO pvioCursorInfo, HVIO hvio) {
  (void)hvio;
  if (auto code = ktx::TakeFault("VioGetCurType")) return static_cast<USHORT>(*code);
  if (pvioCursorInfo == nullptr) return ERROR_INVALID_PARAMETER;
  ktx::CursorState s = ktx::State();
  std::lock_guard<std::mutex> lock(s.mutex);
  *pvioCursorInfo = s.record;
  return NO_ERROR;
}

extern "C" USHORT VioSetCurType(PVIOCURSORINFO pvioCursorInfo, HVIO hvio) {
  (void)hvio;
  if (auto code = ktx::TakeFault("VioSetCurType")) return static_cast<USHORT>(*code);
  if (pvioCursorInfo == nullptr) return ERROR_INVALID_PARAMETER;
  VIOCURSORINFO record = *pvioCursorInfo;
  {
    ktx::CursorState s = ktx::State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.record = record;
  }
  return static_cast<USHORT>(ktx::Guarded([&]() -> APIRET {
    ktx::Terminal terminal;
    if (!terminal.HasOutput()) return ERROR_INVALID_HANDLE;
    const ktx::TerminalCapabilities& caps = ktx::CapabilitiesOfTerminal();
    bool hide = record.attr == 0xFFFF;
    const std::string& change = hide ? caps.cursor_invisible : caps.cursor_normal;
    if (change.empty()) return ERROR_NOT_READY;
    if (!terminal.Write(change)) return ERROR_NOT_READY;
    // A hidden cursor is shown again when the program ends or is
    // interrupted.
    if (hide && !caps.cursor_normal.empty()) {
      ktx::ShowCursorOnExit(caps.cursor_normal.data(), caps.cursor_normal.size(), change.data(),
                            change.size());
    } else if (!hide) {
      ktx::ShowCursorOnExit("", 0);
    }
    return NO_ERROR;
  }));
}
