// VioSetCurPos, VioGetCurPos, VioGetCurType and VioSetCurType.
#include "host/linux/console/cursor.h"

#include <chrono>
#include <cstring>
#include <mutex>

#include "host/errors.h"
#include "host/linux/console/input.h"
#include "host/linux/console/position_report.h"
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

struct CursorState {
  std::mutex mutex;
  int row = 0;
  int column = 0;
  // An underline in the last two lines of a 16-line cell, shown.
  VIOCURSORINFO record = {14, 15, 1, 0};
};

CursorState& State() {
  static CursorState state;
  return state;
}

void RememberedPosition(PUSHORT row, PUSHORT column) {
  CursorState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  *row = static_cast<USHORT>(s.row);
  *column = static_cast<USHORT>(s.column);
}

// At most this many late answers are waited for: a terminal that never
// answers must not make every later report look late.
constexpr size_t kMostLateReports = 4;

// Asks the terminal where its cursor is (1-based in the answer).
APIRET AskPosition(const Terminal& terminal, const std::string& request,
                   int* row, int* column) {
  std::unique_lock<std::timed_mutex> input(InputLock(), kInputBusyWait);
  if (!input.owns_lock()) return ERROR_SEM_TIMEOUT;
  RawInputScope raw(terminal.input());
  if (!terminal.Write(request)) return ERROR_NOT_READY;
  unsigned char bytes[128];
  size_t count = 0;
  const auto deadline = std::chrono::steady_clock::now() + kReportWait;
  APIRET rc = ERROR_SEM_TIMEOUT;
  while (count < sizeof bytes) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    InputRead read = ReadInput(terminal.input(), bytes + count, sizeof bytes - count, left);
    if (read.status != InputStatus::Read) {
      if (read.status != InputStatus::TimedOut) rc = ERROR_NOT_READY;
      break;
    }
    count += read.count;
    PositionReport report;
    while (FindPositionReport(bytes, count, &report)) {
      // Keys typed while the report was awaited stay keys to be read.
      PendingInput::Instance().Append(bytes, report.begin);
      std::memmove(bytes, bytes + report.end, count - report.end);
      count -= report.end;
      if (LateReports() > 0) {
        --LateReports();  // the answer to an earlier request
        continue;
      }
      PendingInput::Instance().Append(bytes, count);
      *row = report.row;
      *column = report.column;
      return NO_ERROR;
    }
  }
  PendingInput::Instance().Append(bytes, count);
  if (rc == ERROR_SEM_TIMEOUT && LateReports() < kMostLateReports) ++LateReports();
  return rc;
}

}  // namespace

void RememberCursorPosition(int row, int column) {
  CursorState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.row = row;
  s.column = column;
}

}  // namespace ktx

extern "C" USHORT VioSetCurPos(USHORT usRow, USHORT usColumn, HVIO hvio) {
  (void)hvio;
  if (auto code = ktx::TakeFault("VioSetCurPos")) return static_cast<USHORT>(*code);
  return static_cast<USHORT>(ktx::Guarded([&]() -> APIRET {
    ktx::Terminal terminal;
    int rows = 0, columns = 0;
    // A position off the screen moves nothing, as on the original host.
    if (ktx::WindowSize(terminal.output(), &rows, &columns) &&
        (usRow >= rows || usColumn >= columns)) {
      return ERROR_INVALID_PARAMETER;
    }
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
  ktx::CursorState& s = ktx::State();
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
    ktx::CursorState& s = ktx::State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.record = record;
  }
  return static_cast<USHORT>(ktx::Guarded([&]() -> APIRET {
    ktx::Terminal terminal;
    if (!terminal.HasOutput()) return ERROR_INVALID_HANDLE;
    const ktx::TerminalCapabilities& caps = ktx::CapabilitiesOfTerminal();
    const std::string& change =
        record.attr == 0xFFFF ? caps.cursor_invisible : caps.cursor_normal;
    if (change.empty()) return ERROR_NOT_READY;
    return terminal.Write(change) ? NO_ERROR : ERROR_NOT_READY;
  }));
}
