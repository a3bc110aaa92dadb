// DosGetMessage: a numbered message from a message file (message_file.h),
// found as message_places.h says, with its insertion texts filled in.
//
// The returned length is set on every path, 0 before anything else, so
// that a caller never copies an undefined length. A message that is not in
// the file gives the host's own message 317 (the number and the file name
// inserted), a file that cannot be found or read message 318 (the file
// name inserted), each with its code; both come from the host's message
// file, or from the texts built in below when even that is missing.
#include <string>

#include "host/dos.h"
#include "host/linux/core/errno_map.h"
#include "host/linux/core/fault.h"
#include "host/linux/system/message_file.h"
#include "host/linux/system/message_places.h"
#include "host/linux/system/message_writer.h"

namespace {

constexpr ULONG kMaxInsertions = 9;

const char* BuiltInText(APIRET code) {
  return code == ERROR_MR_MID_NOT_FOUND ? "QLV0317: Message %1 is not in the message file %2.\n"
                                        : "QLV0318: The message file %1 cannot be found or read.\n";
}

// One of the host's own messages, in place of the one asked for.
void PutHostMessage(APIRET code, const char* const* insertions, ULONG count,
                    ktx::MessageWriter* writer) {
  writer->Restart(insertions, count);
  std::string host_file = ktx::HostMessageFile();
  if (!host_file.empty() &&
      ktx::ReadMessage(host_file, code, writer) == ktx::MessageSearch::kFound) {
    return;
  }
  writer->Restart(insertions, count);
  writer->Put(BuiltInText(code));
  writer->Finish();
}

APIRET GetMessage(PCHAR* table, ULONG count, PCHAR buffer, ULONG size, ULONG number, PCSZ file,
                  PULONG length) {
  ktx::MessageWriter writer(buffer, size, table, count);
  std::string path = ktx::LocateMessageFile(file);
  ktx::MessageSearch search =
      path.empty() ? ktx::MessageSearch::kUnreadable : ktx::ReadMessage(path, number, &writer);
  APIRET rc = NO_ERROR;
  if (search == ktx::MessageSearch::kFound) {
    rc = writer.Cut() ? ERROR_MR_MSG_TOO_LONG : NO_ERROR;
  } else {
    std::string number_text = std::to_string(number);
    if (search == ktx::MessageSearch::kMissing) {
      rc = ERROR_MR_MID_NOT_FOUND;
      const char* insertions[] = {number_text.c_str(), file};
      PutHostMessage(rc, insertions, 2, &writer);
    } else {
      rc = ERROR_MR_UN_ACC_MSGF;
      const char* insertions[] = {file};
      PutHostMessage(rc, insertions, 1, &writer);
    }
  }
  *length = writer.Length();
  return rc;
}

}  // namespace

extern "C" APIRET DosGetMessage(PCHAR* pTable, ULONG cTable, PCHAR pBuf, ULONG cbBuf,
                                ULONG msgnumber, PCSZ pszFile, PULONG pcbMsg) {
  if (pcbMsg != nullptr) *pcbMsg = 0;
  if (auto code = ktx::TakeFault("DosGetMessage")) return *code;
  if (pcbMsg == nullptr || pBuf == nullptr || pszFile == nullptr || cTable > kMaxInsertions ||
      (cTable > 0 && pTable == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  return ktx::Guarded(
      [&] { return GetMessage(pTable, cTable, pBuf, cbBuf, msgnumber, pszFile, pcbMsg); });
}
