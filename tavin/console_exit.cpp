// PULL and PARSE PULL from the terminal under tavin: the interpreter's
// terminal-read exit (RXSIO, RXSIOTRD, and the interactive trace's
// RXSIODTR) reads the line with the host's editing. Where standard input
// is no terminal the interpreter reads it itself.
#include <string.h>
#include <unistd.h>

#include <string>

#include "tavin/console.h"
#include "tavin/exits.h"

namespace {

LONG APIENTRY TerminalReadExit(LONG function, LONG subfunction, PEXIT parameters) {
  if (function != RXSIO || (subfunction != RXSIOTRD && subfunction != RXSIODTR)) {
    return RXEXIT_NOT_HANDLED;
  }
  if (isatty(STDIN_FILENO) != 1) return RXEXIT_NOT_HANDLED;
  std::string text;
  if (!tavin::ReadProgramLine(&text)) return RXEXIT_NOT_HANDLED;
  // Both parameter blocks hold the answer alone.
  auto* parm = reinterpret_cast<RXSIOTRD_PARM*>(parameters);
  RXSTRING& answer = parm->rxsiotrd_retc;
  if (answer.strptr == nullptr || answer.strlength < text.size()) {
    answer.strptr = static_cast<char*>(RexxAllocateMemory(text.size() + 1));
    if (answer.strptr == nullptr) return RXEXIT_RAISE_ERROR;
  }
  memcpy(answer.strptr, text.data(), text.size());
  answer.strlength = text.size();
  return RXEXIT_HANDLED;
}

const tavin::SystemExitHandler kTerminalRead("TAVIN_TERMINAL_READ", RXSIO, TerminalReadExit);

}  // namespace
