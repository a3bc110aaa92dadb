// SysGetMessage: the text of a numbered message from a message file, with
// up to nine insertion texts filled in by the host's message service.
#include "frame/call.h"
#include "frame/functions.h"
#include "frame/text.h"
#include "host/dos.h"

namespace tavin {
namespace {

constexpr ULONG kMessageBufferSize = 500;
constexpr ULONG kMaxInsertions = 9;
constexpr ULONG kFirstInsertion = 3;  // argument position
constexpr const char* kDefaultMessageFile = "QLV001.MSG";

}  // namespace

ULONG SysGetMessage(Call& call) {
  LONG number = 0;
  if (!call.Require(1, "the message number")) return CALL_INCORRECT;
  if (!ParseWholeNumber(call.Text(1), &number) || number < 0) {
    return Incorrect("the message number '%.40s' is not a whole number of 0 or more", call.Text(1));
  }
  const char* file = call.Count() >= 2 && call.Required(2) ? call.Text(2) : kDefaultMessageFile;
  PCHAR insertions[kMaxInsertions] = {};
  ULONG count = 0;
  for (ULONG position = kFirstInsertion; position <= call.Count(); ++position) {
    if (!call.Given(position)) {
      return Incorrect("insertion text %u (argument %u) is omitted", position - kFirstInsertion + 1,
                       position);
    }
    // The service only reads the insertion texts; its table is not const.
    insertions[count++] = const_cast<PCHAR>(call.Text(position));
  }

  char message[kMessageBufferSize];
  // The service sets the length on every path; 0 keeps it defined should
  // it ever not.
  ULONG length = 0;
  DosGetMessage(insertions, count, message, sizeof message, static_cast<ULONG>(number), file,
                &length);
  if (length > sizeof message) length = sizeof message;
  call.ResultLong(message, length);
  return CALL_VALID;
}

}  // namespace tavin
