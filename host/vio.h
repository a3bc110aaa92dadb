// The host's character video and keyboard services.
//
// They answer a 16-bit return code, 0 for success, and take the default
// handle 0. On Linux (host/linux/console/) the codes are those of
// host/errors.h: ERROR_INVALID_HANDLE when there is no terminal,
// ERROR_NOT_READY when the terminal cannot do what is asked (a capability
// its type lacks, a screen it cannot read, a read interrupted by a signal,
// the end of input), ERROR_SEM_TIMEOUT when it did not answer a position
// request in time, ERROR_INVALID_PARAMETER for a bad argument.
#pragma once

#include "host/types.h"

enum : USHORT {
  IO_WAIT = 0,
  IO_NOWAIT = 1,
  KBDTRF_EXTENDED_CODE = 0x02,
};

extern "C" {

USHORT VioScrollDn(USHORT usTopRow, USHORT usLeftCol, USHORT usBotRow, USHORT usRightCol,
                   USHORT cbLines, PBYTE pCell, HVIO hvio);
USHORT VioSetCurPos(USHORT usRow, USHORT usColumn, HVIO hvio);
USHORT VioGetCurPos(PUSHORT pusRow, PUSHORT pusColumn, HVIO hvio);
USHORT VioGetCurType(PVIOCURSORINFO pvioCursorInfo, HVIO hvio);
USHORT VioSetCurType(PVIOCURSORINFO pvioCursorInfo, HVIO hvio);
USHORT VioReadCharStr(PCH pchCellStr, PUSHORT pcb, USHORT usRow, USHORT usColumn, HVIO hvio);
USHORT VioGetMode(PVIOMODEINFO pvioModeInfo, HVIO hvio);
USHORT VioWrtTTY(PCCH pch, USHORT cb, HVIO hvio);

USHORT KbdCharIn(PKBDKEYINFO pkbci, USHORT fWait, HKBD hkbd);

}  // extern "C"
