// The screen functions: SysCls, SysCurpos, SysCurState, SysTextScreenRead
// and SysTextScreenSize. None of them looks at the video service's return
// codes; each builds its result from what the service handed back.
#include "frame/call.h"
#include "frame/format.h"
#include "frame/functions.h"
#include "frame/text.h"
#include "host/vio.h"

namespace tavin {
namespace {

constexpr USHORT kToTheEnd = 0xFFFF;
constexpr USHORT kAllLines = 0xFFFF;
constexpr USHORT kHiddenCursor = 0xFFFF;
constexpr USHORT kVisibleCursor = 0;
constexpr HVIO kDefaultScreen = 0;
constexpr ULONG kScreenReadSize = 8000;
constexpr USHORT kWholeModeRecord = 34;

// A required argument that is a whole number not below 0.
bool Coordinate(const Call& call, ULONG position, LONG* value) {
  if (call.Required(position) && ParseWholeNumber(call.Text(position), value) && *value >= 0) {
    return true;
  }
  return Refuse("argument %u ('%.40s') is not a whole number of 0 or more", position,
                call.Text(position));
}

void ResultPair(Call& call, ULONG first, ULONG second) {
  call.SetResultLength(
      static_cast<ULONG>(FormatText(call.ResultBuffer(), call.ResultCapacity(), "%d %d",
                                    {static_cast<LONG>(first), static_cast<LONG>(second)})));
}

}  // namespace

ULONG SysCls(Call& call) {
  if (call.Count() > 0) return Incorrect("takes no arguments");
  BYTE blank[2] = {' ', 0x07};
  VioScrollDn(0, 0, kToTheEnd, kToTheEnd, kAllLines, blank, kDefaultScreen);
  VioSetCurPos(0, 0, kDefaultScreen);
  call.ResultText("0");
  return CALL_VALID;
}

// The arguments are checked before the position is asked, so that an
// incorrect call leaves the terminal alone altogether; the position
// reported is the one before any move either way.
ULONG SysCurpos(Call& call) {
  if (call.Count() != 0 && call.Count() != 2) {
    return Incorrect("takes no arguments or two (row and column), not %u", call.Count());
  }
  LONG row = 0, column = 0;
  if (call.Count() == 2 && (!Coordinate(call, 1, &row) || !Coordinate(call, 2, &column))) {
    return CALL_INCORRECT;
  }
  USHORT old_row = 0, old_column = 0;
  VioGetCurPos(&old_row, &old_column, kDefaultScreen);
  ResultPair(call, old_row, old_column);
  if (call.Count() == 2) {
    VioSetCurPos(static_cast<USHORT>(row), static_cast<USHORT>(column), kDefaultScreen);
  }
  return CALL_VALID;
}

ULONG SysCurState(Call& call) {
  if (call.Count() != 1) return Incorrect("takes one argument, ON or OFF");
  USHORT attribute;
  if (CompareNoCase(call.Text(1), "ON") == 0) {
    attribute = kVisibleCursor;
  } else if (CompareNoCase(call.Text(1), "OFF") == 0) {
    attribute = kHiddenCursor;
  } else {
    return Incorrect("the cursor state '%.40s' is neither ON nor OFF", call.Text(1));
  }
  VIOCURSORINFO cursor = {};
  VioGetCurType(&cursor, kDefaultScreen);
  cursor.attr = attribute;
  VioSetCurType(&cursor, kDefaultScreen);
  call.ResultText("0");
  return CALL_VALID;
}

// A request for more than the read buffer holds reads a buffer's worth:
// the count is bounded before it becomes the service's 16-bit count, so
// 70000 reads 8000 characters, not the 4464 its low 16 bits would say.
ULONG SysTextScreenRead(Call& call) {
  if (call.Count() != 2 && call.Count() != 3) {
    return Incorrect("takes a row, a column and an optional count, not %u arguments", call.Count());
  }
  LONG row = 0, column = 0, count = kScreenReadSize;
  if (!Coordinate(call, 1, &row) || !Coordinate(call, 2, &column) ||
      (call.Count() == 3 && !Coordinate(call, 3, &count))) {
    return CALL_INCORRECT;
  }
  char screen[kScreenReadSize];
  USHORT length =
      static_cast<USHORT>(static_cast<ULONG>(count) < kScreenReadSize ? count : kScreenReadSize);
  VioReadCharStr(screen, &length, static_cast<USHORT>(row), static_cast<USHORT>(column),
                 kDefaultScreen);
  if (length > kScreenReadSize) length = kScreenReadSize;
  call.ResultLong(screen, length);
  return CALL_VALID;
}

ULONG SysTextScreenSize(Call& call) {
  if (call.Count() > 0) return Incorrect("takes no arguments");
  VIOMODEINFO mode = {};
  mode.cb = kWholeModeRecord;
  VioGetMode(&mode, kDefaultScreen);
  ResultPair(call, mode.row, mode.col);
  return CALL_VALID;
}

}  // namespace tavin
