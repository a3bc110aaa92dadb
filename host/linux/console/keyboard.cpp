// KbdCharIn: one key from the terminal, read in raw mode and decoded into
// the PC keyboard's codes; without a terminal, one byte of standard input.
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>

#include "host/errors.h"
#include "host/linux/console/cp437.h"
#include "host/linux/console/input.h"
#include "host/linux/console/key_decoder.h"
#include "host/linux/console/keyboard.h"
#include "host/linux/console/position_report.h"
#include "host/linux/console/terminal.h"
#include "host/linux/core/errno_map.h"
#include "host/linux/core/fault.h"
#include "host/vio.h"

namespace ktx {
namespace {

// How long the rest of an escape sequence may take after its Escape; a
// terminal sends a key's sequence in one write, a person pressing Escape
// and then another key is far slower.
constexpr std::chrono::milliseconds kSequenceWait{100};
constexpr std::chrono::milliseconds kForever{-1};
constexpr UCHAR kFinalCharacter = 0x40;
constexpr size_t kLongestSequence = 32;

ULONG Milliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<ULONG>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

void FillRecord(PKBDKEYINFO record, const PcKey& key) {
  *record = KBDKEYINFO{};
  record->chChar = key.character;
  record->chScan = key.scan;
  record->fbStatus =
      static_cast<UCHAR>(kFinalCharacter | (key.extended ? KBDTRF_EXTENDED_CODE : 0));
  record->time = Milliseconds();
}

// The C library's lock of a stream, held while its buffer is looked at
// and taken from.
struct FileLock {
  void lock() { flockfile(stdin); }
  void unlock() { funlockfile(stdin); }
};
FileLock& StdinLock() {
  static FileLock lock;
  return lock;
}

APIRET CodeOf(InputStatus status) {
  return status == InputStatus::Failed ? ERROR_INVALID_HANDLE : ERROR_NOT_READY;
}

// How many bytes the C library holds in `stdin`'s buffer, read from
// standard input but not yet taken by anyone (glibc's FILE, as gnulib's
// freadahead reads it; pushed-back bytes sit in the same window).
size_t BufferedInStdin() {
  return stdin->_IO_read_end > stdin->_IO_read_ptr
             ? static_cast<size_t>(stdin->_IO_read_end - stdin->_IO_read_ptr)
             : 0;
}

// Standard input is no terminal: its bytes are the keys, as they come,
// read through the C library's `stdin`, the stream the interpreter reads.
// What its PULL or LINEIN read ahead into the stream's buffer comes first,
// where a read of the descriptor would find it gone (this library's own
// rule: one process, one buffer).
APIRET ReadStandardInput(PKBDKEYINFO record, bool wait) {
  RawInputScope signals(-1);
  std::lock_guard<FileLock> stream(StdinLock());
  for (;;) {
    if (BufferedInStdin() == 0) {
      if (std::feof(stdin)) return ERROR_NOT_READY;
      InputStatus status =
          WaitForInput(STDIN_FILENO, wait ? kForever : std::chrono::milliseconds{0});
      if (status == InputStatus::TimedOut) {
        *record = KBDKEYINFO{};
        return NO_ERROR;
      }
      if (status != InputStatus::Read) return CodeOf(status);
    }
    int c = getc_unlocked(stdin);
    if (c != EOF) {
      FillRecord(record, {static_cast<UCHAR>(c), 0, false});
      return NO_ERROR;
    }
    if (std::feof(stdin)) return ERROR_NOT_READY;
    // A descriptor made non-blocking by someone else, or an interrupted
    // read: the stream's error is not the program's.
    bool again = errno == EAGAIN || errno == EINTR;
    std::clearerr(stdin);
    if (!again) return ERROR_INVALID_HANDLE;
  }
}

// Decodes the key at the start of `bytes`, reading the rest of a sequence
// as it comes; false when the wait for it was interrupted.
bool DecodeKey(const Terminal& terminal, unsigned char* bytes, size_t* count, DecodedKey* key,
               bool utf8) {
  const KeyDecoder& decoder = KeyDecoder::OfTerminal();
  *key = decoder.Decode(bytes, *count, false, utf8);
  while (key->need_more) {
    InputRead read = *count < kLongestSequence ? ReadInput(terminal.input(), bytes + *count,
                                                           kLongestSequence - *count, kSequenceWait)
                                               : InputRead{InputStatus::TimedOut, 0};
    if (read.status == InputStatus::Interrupted) return false;
    if (read.status == InputStatus::Read) *count += read.count;
    *key = decoder.Decode(bytes, *count, read.status != InputStatus::Read, utf8);
  }
  return true;
}

// A late answer to a position request where a key was expected: the whole
// sequence read is a report, and one was expected.
bool IsLateAnswer(const unsigned char* bytes, size_t count, const DecodedKey& key) {
  PositionReport report;
  return FindPositionReport(bytes, count, &report) && report.begin == 0 && report.end == key.used &&
         LateAnswers::Instance().Match();
}

APIRET ReadTerminal(const Terminal& terminal, PKBDKEYINFO record, bool wait) {
  RawInputScope raw(terminal.input());
  PcKey key;
  bool got = false;
  APIRET rc = ReadTerminalKey(terminal, wait, raw.EnterIsLineFeed(), &key, &got, nullptr);
  if (rc != NO_ERROR) return rc;
  if (!got) {
    *record = KBDKEYINFO{};  // no key yet: the final-character bit is clear
    return NO_ERROR;
  }
  FillRecord(record, key);
  return NO_ERROR;
}

}  // namespace

APIRET ReadTerminalKey(const Terminal& terminal, bool wait, bool enter_is_line_feed, PcKey* key_out,
                       bool* got, std::string* bytes_out) {
  PendingInput& pending = PendingInput::Instance();
  const bool utf8 = LocaleIsUtf8();
  unsigned char bytes[kLongestSequence];
  *got = false;
  for (;;) {
    size_t count = pending.Take(bytes, sizeof bytes);
    if (count == 0) {
      InputRead read = ReadInput(terminal.input(), bytes, sizeof bytes,
                                 wait ? kForever : std::chrono::milliseconds{0});
      if (read.status == InputStatus::TimedOut) return NO_ERROR;
      if (read.status != InputStatus::Read) return CodeOf(read.status);
      count = read.count;
    }
    DecodedKey key;
    if (!DecodeKey(terminal, bytes, &count, &key, utf8)) {
      pending.PutBack(bytes, count);
      return ERROR_NOT_READY;
    }
    // What came after the key is the next key.
    pending.PutBack(bytes + key.used, count - key.used);
    if (key.none || IsLateAnswer(bytes, count, key)) continue;
    // Between two reads the terminal is in its own mode, which makes Enter
    // a line feed; Ctrl+J, the one key that sends a line feed itself, is
    // Enter then too.
    if (enter_is_line_feed && !key.key.extended && key.key.character == 0x0A) {
      key.key = {0x0D, 0x1C, false};
    }
    *key_out = key.key;
    if (bytes_out != nullptr) bytes_out->assign(reinterpret_cast<char*>(bytes), key.used);
    *got = true;
    return NO_ERROR;
  }
}

}  // namespace ktx

extern "C" USHORT KbdCharIn(PKBDKEYINFO pkbci, USHORT fWait, HKBD hkbd) {
  (void)hkbd;
  if (auto code = ktx::TakeFault("KbdCharIn")) return static_cast<USHORT>(*code);
  if (pkbci == nullptr || (fWait != IO_WAIT && fWait != IO_NOWAIT)) {
    return ERROR_INVALID_PARAMETER;
  }
  return static_cast<USHORT>(ktx::Guarded([&]() -> APIRET {
    std::lock_guard<std::timed_mutex> input(ktx::InputLock());
    bool wait = fWait == IO_WAIT;
    if (wait) ktx::StopWhileInTheBackground();
    ktx::Terminal terminal;
    if (!terminal.HasInput()) return ktx::ReadStandardInput(pkbci, wait);
    return ktx::ReadTerminal(terminal, pkbci, wait);
  }));
}
