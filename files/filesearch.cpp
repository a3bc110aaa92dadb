// SysFileSearch: the lines of a text file that hold a string, into a stem.
//
// The lines are the line reader's and so is the answer for each of them,
// but the text is not cut into lines to find it. Each chunk the reader
// brings is scanned whole for the search string; only around a place where
// it is found are the line's start and end looked up and the line's rules
// applied: its searched part is its first 255 bytes, up to a zero byte.
// Line numbers come from counting line ends in bulk between the lines that
// match. A line that runs on from one chunk into the next is gathered in a
// line buffer of 255 bytes and tested on its own.
//
// This library's own rule: line numbers are counted in 64 bits, so a file
// of more than 2^31 lines (possible past 4 GiB) numbers its lines on
// instead of turning negative.
#include <cstring>

#include "files/linereader.h"
#include "files/regionsearch.h"
#include "files/textscan.h"
#include "frame/call.h"
#include "frame/format.h"
#include "frame/functions.h"
#include "frame/stem.h"
#include "frame/text.h"

namespace tavin {
namespace {

constexpr ULONG kLineLimit = 255;
constexpr size_t kLineBuffer = 256;
constexpr size_t kValueBuffer = 4096;
constexpr size_t kStemBuffer = 512;

// True when the line of `length` bytes (with room for one more behind
// them) holds the string in its searched part; sets that part's length.
// The line is searched like any other, with a line end put behind it.
bool LineMatches(char* line, ULONG length, const SearchPattern& pattern, ULONG* searched) {
  line[length] = '\n';
  const char* next = nullptr;
  return FindMatchingLine(pattern, line, line + length + 1, searched, &next) != nullptr;
}

// The search through one file, fed one chunk after the other, or handed
// the lines found in a search of its regions.
class ChunkSearch : public FoundLines {
 public:
  ChunkSearch(const SearchPattern& pattern, bool line_numbers, StemOutput& stem)
      : pattern_(pattern), line_numbers_(line_numbers), stem_(stem) {}

  // Sets the elements still waiting. False when the pool refused one.
  bool Flush() { return stem_.Flush(); }

  // Searches the next chunk. False when the pool refused an element.
  bool Search(const char* begin, const char* end) {
    const char* at = begin;
    // The line feed of a pair whose carriage return ended the last chunk.
    if (pending_cr_ && at < end && *at == '\n') ++at;
    pending_cr_ = false;
    if (carrying_) {
      const char* line_end = FindLineEnd(at, end);
      Carry(at, line_end);
      if (line_end == end) return true;  // the line goes on
      if (!FinishCarriedLine()) return false;
      at = BehindLineEnd(line_end, end);
    }
    if (const char* last = FindLastLineEnd(at, end)) {
      if (*last == '\r' && last + 1 == end) pending_cr_ = true;
      if (!SearchWholeLines(at, last + 1)) return false;
      at = last + 1;
    }
    if (at < end) {
      carrying_ = true;
      carried_length_ = 0;
      Carry(at, end);
    }
    return true;
  }

  // The text has ended: a line without a line end is the last line.
  bool Finish() { return !carrying_ || FinishCarriedLine(); }

  bool Found(const char* line, ULONG length, unsigned long long number) override {
    return Emit(line, length, number);
  }

 private:
  // Lines [from, to), to - 1 being a line end: the string is looked for
  // across all of them at once.
  bool SearchWholeLines(const char* from, const char* to) {
    const char* count_from = from;
    const char* at = from;
    ULONG length = 0;
    while (const char* line = FindMatchingLine(pattern_, at, to, &length, &at)) {
      if (line_numbers_) {
        lines_before_ += CountLineEnds(count_from, line);
        count_from = line;
      }
      if (!Emit(line, length, lines_before_ + 1)) return false;
    }
    if (line_numbers_) lines_before_ += CountLineEnds(count_from, to);
    return true;
  }

  // Keeps what fits of the line's first 255 bytes.
  void Carry(const char* from, const char* to) {
    size_t room = kLineLimit - carried_length_;
    size_t count = static_cast<size_t>(to - from);
    if (count > room) count = room;
    std::memcpy(carried_ + carried_length_, from, count);
    carried_length_ += static_cast<ULONG>(count);
  }

  bool FinishCarriedLine() {
    carrying_ = false;
    ++lines_before_;
    ULONG length = 0;
    return !LineMatches(carried_, carried_length_, pattern_, &length) ||
           Emit(carried_, length, lines_before_);
  }

  // The byte behind a line end, a carriage return's line feed passed over;
  // a carriage return as the chunk's last byte leaves that to the next.
  const char* BehindLineEnd(const char* line_end, const char* end) {
    const char* behind = line_end + 1;
    if (*line_end == '\r') {
      if (behind == end)
        pending_cr_ = true;
      else if (*behind == '\n')
        ++behind;
    }
    return behind;
  }

  bool Emit(const char* line, ULONG length, unsigned long long number) {
    if (!line_numbers_) return stem_.Add(line, length, true);
    const size_t prefix = FormatText(value_, sizeof value_, "%u ", {number});
    std::memcpy(value_ + prefix, line, length);
    return stem_.Add(value_, static_cast<ULONG>(prefix + length), true);
  }

  const SearchPattern& pattern_;
  const bool line_numbers_;
  StemBatch stem_;
  unsigned long long lines_before_ = 0;  // lines ended in front of the search
  bool pending_cr_ = false;
  bool carrying_ = false;
  char carried_[kLineBuffer];  // 255 bytes of the line, and room for a line end
  ULONG carried_length_ = 0;
  char value_[kValueBuffer];
};

}  // namespace

ULONG SysFileSearch(Call& call) {
  call.ResultText("0");
  if (call.Count() < 3 || call.Count() > 4) {
    return Incorrect("takes 3 or 4 arguments, not %u", call.Count());
  }
  if (!call.Require(1, "the search string") || !call.Require(2, "the file name") ||
      !call.Require(3, "the stem name")) {
    return CALL_INCORRECT;
  }
  bool line_numbers = false;
  bool case_sensitive = false;
  if (call.Count() == 4) {
    const char* options = call.Text(4);
    line_numbers = FindText(options, "N") != nullptr || FindText(options, "n") != nullptr;
    case_sensitive = FindText(options, "C") != nullptr || FindText(options, "c") != nullptr;
  }
  StemOutput stem;
  if (!PrepareStem(stem, call.Text(3), call.Length(3), kStemBuffer)) {
    return CALL_INCORRECT;
  }

  LineReader reader;
  if (OpenLineReader(call.Text(2), reader, kSearchChunk, kRegionSearchFrom) != 0) {
    call.ResultText("3");
    return CALL_VALID;
  }
  {
    LineReaderScope open_file(reader);
    const SearchPattern pattern = MakeSearchPattern(call.Text(1), call.Length(1), case_sensitive);
    ChunkSearch search(pattern, line_numbers, stem);
    // A large file is searched in regions on several threads where the
    // process has the cores; otherwise, or where that cannot start, one
    // chunk after the other.
    bool searched = false;
    if (reader.unread && pattern.findable) {
      const ULONG threads = SearchThreads();
      if (threads > 1) {
        switch (SearchInRegions(reader.handle, pattern, line_numbers, kSearchRegion, threads,
                                search)) {
          case RegionSearch::kSearched:
            searched = true;
            break;
          case RegionSearch::kStopped:
            return CALL_INCORRECT;
          case RegionSearch::kUnreadable:
            call.ResultText("3");
            return CALL_VALID;
          case RegionSearch::kNotStarted:
            break;
        }
      }
    }
    if (!searched && reader.unread && RefillLineReader(reader) != 0) {
      call.ResultText("3");
      return CALL_VALID;
    }
    // A string no line can hold: nothing to look for.
    if (pattern.findable && !searched) {
      for (;;) {
        if (!search.Search(reader.position, reader.position + reader.bytes_in_buffer)) {
          return CALL_INCORRECT;
        }
        reader.position += reader.bytes_in_buffer;
        reader.bytes_in_buffer = 0;
        if (!reader.more_in_file) {
          if (!search.Finish()) return CALL_INCORRECT;
          break;
        }
        // A read failure ends the text where it stands; a line running
        // into the chunk that could not be read is not delivered.
        if (RefillLineReader(reader) != 0) break;
      }
    }
    if (!search.Flush()) return CALL_INCORRECT;
  }
  if (!SetStemCount(stem)) return CALL_INCORRECT;
  return CALL_VALID;
}

}  // namespace tavin
