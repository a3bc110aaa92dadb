#include "files/linereader.h"

#include <cstring>

#include "host/dos.h"

namespace tavin {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kCtrlZ = '\x1a';

// The count of bytes in front of the first Ctrl-Z, or `count` without one.
ULONG CutAtCtrlZ(const char* bytes, ULONG count) {
  const void* stop = std::memchr(bytes, kCtrlZ, count);
  return stop == nullptr ? count : static_cast<ULONG>(static_cast<const char*>(stop) - bytes);
}

// The offset of the next `byte` at or after `from` in the buffer's data,
// which ends at `end`; the scan runs once to the next hit and is reused by
// every line in front of it.
long NextOf(char byte, long& cached, const char* buffer, long from, long end) {
  if (cached < from) {
    const void* hit = std::memchr(buffer + from, byte, static_cast<size_t>(end - from));
    cached = hit == nullptr ? end : static_cast<const char*>(hit) - buffer;
  }
  return cached;
}

void ForgetScans(LineReader& reader) {
  reader.next_cr = -1;
  reader.next_lf = -1;
}

}  // namespace

ULONG OpenLineReader(const char* name, LineReader& reader, ULONG chunk, ULONG unread_from) {
  HFILE handle = 0;
  ULONG action = 0;
  if (DosOpen(name, &handle, &action, 0, FILE_NORMAL,
              OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
              OPEN_FLAGS_WRITE_THROUGH | OPEN_FLAGS_FAIL_ON_ERROR | OPEN_SHARE_DENYWRITE |
                  OPEN_ACCESS_READONLY,
              nullptr) != NO_ERROR) {
    return 1;
  }
  FILESTATUS3 status{};
  if (DosQueryFileInfo(handle, FIL_STANDARD, &status, sizeof status) != NO_ERROR ||
      status.cbFile == 0) {
    DosClose(handle);
    return 1;
  }
  ULONG size = status.cbFile;
  ULONG buffer_size = size <= chunk ? size : chunk;
  PVOID block = nullptr;
  if (DosAllocMem(&block, buffer_size, PAG_COMMIT | PAG_WRITE) != NO_ERROR) {
    DosClose(handle);
    return 1;
  }
  reader.buffer = static_cast<char*>(block);
  reader.file_size = size;
  reader.handle = handle;
  reader.chunk = chunk;
  reader.unread = false;
  ForgetScans(reader);

  if (size <= chunk) {
    reader.more_in_file = false;
    ULONG delivered = 0;
    if (DosRead(handle, reader.buffer, size, &delivered) != NO_ERROR) {
      DosFreeMem(reader.buffer);
      DosClose(handle);
      reader.buffer = nullptr;
      return 1;
    }
    reader.bytes_in_buffer = CutAtCtrlZ(reader.buffer, delivered);
    reader.position = reader.buffer;
    return 0;
  }

  reader.more_in_file = true;
  reader.bytes_in_buffer = 0;
  reader.position = reader.buffer;
  reader.unread = unread_from != 0 && size >= unread_from;
  if (reader.unread) return 0;
  if (RefillLineReader(reader) != 0) {
    DosFreeMem(reader.buffer);
    DosClose(handle);
    reader.buffer = nullptr;
    return 1;
  }
  return 0;
}

ULONG RefillLineReader(LineReader& reader) {
  ULONG delivered = 0;
  if (reader.more_in_file &&
      DosRead(reader.handle, reader.buffer, reader.chunk, &delivered) != NO_ERROR) {
    return 1;
  }
  // A full chunk may have more behind it, whatever the size said: a file of
  // a whole number of chunks ends with a read that brings nothing.
  reader.bytes_in_buffer = delivered;
  reader.more_in_file = delivered == reader.chunk;
  ULONG kept = CutAtCtrlZ(reader.buffer, delivered);
  if (kept != delivered) {
    reader.bytes_in_buffer = kept;
    reader.more_in_file = false;
  }
  reader.position = reader.buffer;
  reader.unread = false;
  ForgetScans(reader);
  return 0;
}

ULONG ReadNextLine(char* destination, ULONG limit, LineReader& reader) {
  // True once part of the line has come from an earlier chunk.
  bool continuing = false;
  for (;;) {
    if (reader.bytes_in_buffer == 0) {
      if (!reader.more_in_file) return 1;
      if (RefillLineReader(reader) != 0) return 1;
      // A chunk that brings nothing (a Ctrl-Z as its first byte, or a file
      // cut short meanwhile) ends the text; the part of a line gathered in
      // front of it is still the last line, as it would be in one piece.
      if (reader.bytes_in_buffer == 0) return continuing ? 0 : 1;
    }

    long from = reader.position - reader.buffer;
    long end = from + static_cast<long>(reader.bytes_in_buffer);
    long cr = NextOf(kCarriageReturn, reader.next_cr, reader.buffer, from, end);
    long lf = NextOf(kLineFeed, reader.next_lf, reader.buffer, from, end);
    long stop = cr < lf ? cr : lf;

    if (stop < end) {
      ULONG k = static_cast<ULONG>(stop - from);
      ULONG copied = k < limit ? k : limit;
      std::memcpy(destination, reader.position, copied);
      destination[copied] = '\0';
      reader.bytes_in_buffer -= k + 1;
      reader.position += k + 1;
      if (stop == cr) {
        // The line feed of a pair may be the first byte of the next chunk.
        if (reader.bytes_in_buffer == 0 && reader.more_in_file) {
          RefillLineReader(reader);  // a failure ends the text later on
        }
        if (reader.bytes_in_buffer != 0 && *reader.position == kLineFeed) {
          ++reader.position;
          --reader.bytes_in_buffer;
        }
      }
      return 0;
    }

    // No line end in this buffer: the line runs to its end, and perhaps on
    // into the next chunk. What lies beyond the limit is dropped.
    ULONG available = reader.bytes_in_buffer;
    ULONG copied = available < limit ? available : limit;
    std::memcpy(destination, reader.position, copied);
    destination[copied] = '\0';
    reader.position += available;
    reader.bytes_in_buffer = 0;
    if (!reader.more_in_file) return 0;
    destination += copied;
    limit -= copied;
    continuing = true;
  }
}

void CloseLineReader(LineReader& reader) {
  DosClose(reader.handle);
  DosFreeMem(reader.buffer);
  reader.buffer = nullptr;
  reader.position = nullptr;
  reader.bytes_in_buffer = 0;
  reader.more_in_file = false;
}

}  // namespace tavin
