// SysCreateObject, SysSetObjectData and SysDestroyObject: desktop objects
// created, changed through setup strings, and destroyed.
#include "frame/brackets.h"
#include "frame/call.h"
#include "frame/functions.h"
#include "frame/text.h"
#include "host/win.h"

namespace tavin {
namespace {

// The creation flags the fifth argument asks for; false for an incorrect
// call.
bool CreationFlags(const Call& call, ULONG* flags) {
  *flags = CO_FAILIFEXISTS;
  if (call.Count() < 5) return true;
  if (!call.Require(5, "the flag")) return false;
  switch (kUppercaseTable[static_cast<unsigned char>(call.Text(5)[0])]) {
    case 'F': *flags = CO_FAILIFEXISTS; return true;
    case 'R': *flags = CO_REPLACEIFEXISTS; return true;
    case 'U': *flags = CO_UPDATEIFEXISTS; return true;
    default: return Refuse("the flag '%.40s' begins with none of F, R, U", call.Text(5));
  }
}

}  // namespace

ULONG SysCreateObject(Call& call) {
  if (!call.Require(1, "the class name") || !call.Require(2, "the title") ||
      !call.Require(3, "the location")) {
    return CALL_INCORRECT;
  }
  ULONG flags;
  if (!CreationFlags(call, &flags)) return CALL_INCORRECT;
  const char* setup = call.Count() >= 4 && call.Required(4) ? call.Text(4) : "";
  AnchorBlockScope anchor;
  // The setup string comes before the location here, unlike the arguments.
  HOBJECT object = WinCreateObject(call.Text(1), call.Text(2), setup, call.Text(3), flags);
  call.ResultText(object != 0 ? "1" : "0");
  return CALL_VALID;
}

ULONG SysSetObjectData(Call& call) {
  if (!call.Require(1, "the object")) return CALL_INCORRECT;
  AnchorBlockScope anchor;
  HOBJECT object = WinQueryObject(call.Text(1));
  BOOL done = object != 0 && WinSetObjectData(object, call.Text(2));
  call.ResultText(done ? "1" : "0");
  return CALL_VALID;
}

ULONG SysDestroyObject(Call& call) {
  AnchorBlockScope anchor;
  // Whatever handle the name yields, 0 included, goes to the host.
  BOOL done = WinDestroyObject(WinQueryObject(call.Text(1)));
  call.ResultText(done ? "1" : "0");
  return CALL_VALID;
}

}  // namespace tavin
