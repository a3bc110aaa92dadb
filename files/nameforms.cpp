// SysLinuxName and SysHostName: a name in the other world's form, for what
// a program hands to Linux commands (address system 'cp' SysLinuxName(f)
// ...), which no host can translate.
#include <climits>
#include <cstring>

#include "frame/brackets.h"
#include "frame/call.h"
#include "frame/functions.h"
#include "host/dos.h"

namespace tavin {
namespace {

// Room for any Linux path and any host name.
constexpr ULONG kNameBufferSize = PATH_MAX;

// The answer of the host's information level `level` for the function's
// one argument, "" when the host gives none.
ULONG AnswerNameForm(Call& call, ULONG level) {
  if (!call.Require(1, "the name")) return CALL_INCORRECT;
  char answer[kNameBufferSize];
  APIRET rc;
  {
    HardErrorSuppression no_prompts;
    rc = DosQueryPathInfo(call.Text(1), level, answer, sizeof answer);
  }
  if (rc != NO_ERROR) {
    call.ResultEmpty();
    return CALL_VALID;
  }
  call.ResultLong(answer, static_cast<ULONG>(std::strlen(answer)));
  return CALL_VALID;
}

}  // namespace

ULONG SysLinuxName(Call& call) { return AnswerNameForm(call, FIL_QUERYLINUXNAME); }

ULONG SysHostName(Call& call) { return AnswerNameForm(call, FIL_QUERYHOSTNAME); }

}  // namespace tavin
