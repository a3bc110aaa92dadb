// The line reader: a text file read through one buffer, line by line with
// ReadNextLine, or a chunk at a time (OpenLineReader, RefillLineReader) by
// SysFileSearch, which scans each chunk whole and applies the same line
// rules around what it finds.
//
// A file of up to 65536 bytes is read in one piece into a buffer of its own
// size, a larger one in chunks of 65536 bytes through one reused buffer
// (SysFileSearch reads in chunks of kSearchChunk bytes instead).
// This library's own rule: chunks are read until one comes back short, not
// for as many bytes as the size at open said. The host reports the size of
// a file over 4 GiB as 4294967295, and the text goes on behind it; the
// size only chooses between one piece and chunks.
// A line ends at a carriage return, at a carriage return with the line feed
// behind it (one line end, also when the pair is split between two chunks),
// or at a line feed alone, so that Linux text files read as lines. A Ctrl-Z
// ends the text; every other byte, the zero byte included, is line data.
#pragma once

#include "host/types.h"

namespace tavin {

constexpr ULONG kLineReaderChunk = 65536;
// The chunk SysFileSearch reads a large file in, this library's own: four
// times fewer reads than 65536 bytes at a time, about a tenth less time
// for a search of a file in the page cache, with the buffer still small
// enough for the processor's second-level cache.
constexpr ULONG kSearchChunk = 262144;

struct LineReader {
  char* buffer = nullptr;     // from DosAllocMem: the file or one chunk
  ULONG file_size = 0;        // cbFile at open; never changes
  ULONG bytes_in_buffer = 0;  // not yet consumed, counted from position
  // False once nothing more comes: a read came back short, a Ctrl-Z was
  // seen, or the file was read in one piece.
  bool more_in_file = false;
  char* position = nullptr;  // the next byte to consume
  HFILE handle = 0;
  bool unread = false;  // opened with nothing read yet
  ULONG chunk = kLineReaderChunk;  // the size of the reads, and the one-piece limit

  // Where the scans for the two line-end bytes stopped in this buffer: the
  // offset of the next carriage return (line feed), or the end of the data
  // when there is none; -1 when the buffer has not been scanned for it.
  // Each scan runs ahead once and serves every line up to what it found,
  // so a buffer is scanned only once for each byte.
  long next_cr = -1;
  long next_lf = -1;
};

// 0: open, with the first buffer filled; 1: the file cannot be opened,
// queried, is empty, or its first buffer cannot be had or read. After 1
// nothing is left open or allocated.
// `chunk` is the size of the reads and of the largest file read in one
// piece. A file of at least `unread_from` bytes is left unread, with
// `unread` set: the caller reads it otherwise through the handle, or fills
// the first buffer itself with RefillLineReader (whose failure then stands
// for the 1 of a first buffer that could not be read).
ULONG OpenLineReader(const char* name, LineReader& reader, ULONG chunk = kLineReaderChunk,
                     ULONG unread_from = 0);

// Delivers the next line into `destination` (at least limit + 1 bytes),
// cut to `limit` bytes and zero-terminated. 0: a line was delivered;
// 1: no more lines.
ULONG ReadNextLine(char* destination, ULONG limit, LineReader& reader);

// Reads the next chunk. 0: read; 1: the host read failed, nothing changed.
ULONG RefillLineReader(LineReader& reader);

// Closes the file and frees the buffer.
void CloseLineReader(LineReader& reader);

// Closes an open reader on every path of its caller.
class LineReaderScope {
 public:
  explicit LineReaderScope(LineReader& reader) : reader_(reader) {}
  ~LineReaderScope() { CloseLineReader(reader_); }
  LineReaderScope(const LineReaderScope&) = delete;
  LineReaderScope& operator=(const LineReaderScope&) = delete;

 private:
  LineReader& reader_;
};

}  // namespace tavin
