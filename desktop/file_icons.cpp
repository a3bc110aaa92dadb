// SysSetIcon: a file or directory gets the icon held in an icon file.
#include "frame/brackets.h"
#include "frame/call.h"
#include "frame/functions.h"
#include "host/win.h"

namespace tavin {

ULONG SysSetIcon(Call& call) {
  if (!call.Require(1, "the file name") || !call.Require(2, "the icon file")) {
    return CALL_INCORRECT;
  }
  ICONINFO icon = {};
  icon.cb = 28;  // the record's length on the original host
  icon.fFormat = ICON_FILE;
  icon.pszFileName = const_cast<PSZ>(call.Text(2));
  AnchorBlockScope anchor;
  call.ResultCode(static_cast<LONG>(WinSetFileIcon(call.Text(1), &icon)));
  return CALL_VALID;
}

}  // namespace tavin
