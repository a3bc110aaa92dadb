// SysFileTree: lists the files and directories that match a specification,
// in one directory or a whole tree, into a stem, one element per entry as
// it is found; optionally filters them by attributes and changes their
// attributes in the same pass.
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

#include "files/cores.h"
#include "frame/call.h"
#include "frame/functions.h"
#include "frame/stem.h"
#include "frame/stem_feed.h"
#include "frame/text.h"
#include "host/dos.h"

namespace tavin {
namespace {

// The option word.
constexpr ULONG TREE_RECURSE = 0x02;
constexpr ULONG TREE_DIRS = 0x04;
constexpr ULONG TREE_FILES = 0x08;
constexpr ULONG TREE_NAMES_ONLY = 0x10;
constexpr ULONG TREE_NUMERIC_TIME = 0x20;
// This library's own letter L: the time stamp as YYYY-MM-DD HH:MM:SS. It
// wins over T.
constexpr ULONG TREE_LONG_TIME = 0x40;

// Search attributes: every file and no directory; directories only.
constexpr ULONG kAllFiles = FILE_ARCHIVED | FILE_SYSTEM | FILE_HIDDEN | FILE_READONLY;
constexpr ULONG kAllDirectories = MUST_HAVE_DIRECTORY | FILE_ARCHIVED | FILE_DIRECTORY |
                                  FILE_SYSTEM | FILE_HIDDEN | FILE_READONLY;

// The fixed buffers of the call and of each level of the walk.
constexpr size_t kMaxSpecification = 255;
constexpr size_t kWorkingCopySize = kMaxSpecification + 3 + 1;
constexpr size_t kDirectorySize = 256;
constexpr size_t kSearchSpecSize = 264;
// One entry of the host's 64-bit search record and its zero byte.
constexpr size_t kFindBufferSize = sizeof(FILEFINDBUF64) + 1;
constexpr size_t kNameSize = 261;
constexpr size_t kLineSize = 340;
constexpr size_t kStemNameSize = 261;

// Mask positions, attribute letters and host bits, in their one order.
constexpr int kPositions = 5;
constexpr char kLetters[kPositions] = {'A', 'D', 'H', 'R', 'S'};
constexpr ULONG kBits[kPositions] = {FILE_ARCHIVED, FILE_DIRECTORY, FILE_HIDDEN, FILE_READONLY,
                                     FILE_SYSTEM};
constexpr int kDirectoryPosition = 1;

struct AttributeMask {
  bool present = false;
  int position[kPositions] = {0, 0, 0, 0, 0};  // +1, -1 or 0
};

struct TreeContext {
  StemOutput stem;        // count, stem name and stem length
  StemBatch items{stem};  // the elements on their way to the pool
  // Instead, for a walk on a thread of its own: the elements on their way
  // to the caller's thread, which sets them.
  StemFeed* feed = nullptr;
  ULONG value_length = 0;
  ULONG depth = 0;  // levels below the directory the walk started in
  char pattern[kNameSize];
  char full_name[kNameSize];
  size_t full_length = 0;  // of full_name
  char line[kLineSize];
};

// Every line joins a batch of the feed.
static_assert(kLineSize <= StemBatch::kLongestBatched);

union FindBuffer {
  FILEFINDBUF64 entry;
  unsigned char bytes[kFindBufferSize];
};

// A directory search handle, closed when its level is left on any path.
class FindHandle {
 public:
  FindHandle() = default;
  ~FindHandle() { Close(); }
  void Close() {
    if (open_) DosFindClose(handle_);
    open_ = false;
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;

  // DosFindFirst for one entry into `buffer`; false when it found nothing.
  // The host's 64-bit record gives a file over 4 GiB its true size, where
  // the standard one has 4294967295 for all of them: this library's own
  // rule, over the standard record's.
  // At `level` FIL_NAMESONLY, the host's own, an entry holds only its
  // name and directory bit, which costs the host no look at the entry;
  // the walk asks for that wherever it needs no more.
  bool First(const char* spec, ULONG attributes, FindBuffer& buffer, ULONG level = FIL_STANDARD64) {
    handle_ = HDIR_CREATE;
    ULONG count = 1;
    open_ = DosFindFirst(spec, &handle_, attributes, buffer.bytes, sizeof buffer.bytes, &count,
                         level) == NO_ERROR;
    return open_;
  }
  bool Next(FindBuffer& buffer) {
    ULONG count = 1;
    return DosFindNext(handle_, buffer.bytes, sizeof buffer.bytes, &count) == NO_ERROR;
  }

 private:
  HDIR handle_ = HDIR_CREATE;
  bool open_ = false;
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDotOrDotDot(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// "%s%s" into a buffer; false, with nothing usable, when it would not fit.
bool Join(char* dest, size_t capacity, const char* first, const char* second) {
  size_t a = std::strlen(first), b = std::strlen(second);
  if (a + b + 1 > capacity) return false;
  std::memmove(dest, first, a);
  std::memcpy(dest + a, second, b + 1);
  return true;
}

// Parses a mask argument; false for more than 5 characters or a character
// other than '+', '-' and '*'.
bool ParseAttributeMask(const char* text, AttributeMask* mask) {
  size_t length = std::strlen(text);
  if (length > kPositions) {
    return Refuse("the attribute mask '%.40s' is longer than %d characters", text, kPositions);
  }
  mask->present = true;
  for (size_t i = 0; i < length; ++i) {
    switch (text[i]) {
      case '+': mask->position[i] = 1; break;
      case '-': mask->position[i] = -1; break;
      case '*': mask->position[i] = 0; break;
      default:
        return Refuse("the attribute mask '%.40s' holds a character other than +, - and *", text);
    }
  }
  return true;
}

// Applies the option letters to the option word; false for a letter that
// is none of B, D, F, L, O, S, T.
bool ParseOptions(const char* text, ULONG* options) {
  for (; *text != '\0'; ++text) {
    switch (kUppercaseTable[static_cast<unsigned char>(*text)]) {
      case 'B': *options |= TREE_FILES | TREE_DIRS; break;
      case 'D': *options = (*options | TREE_DIRS) & ~TREE_FILES; break;
      case 'F': *options = (*options | TREE_FILES) & ~TREE_DIRS; break;
      case 'L': *options |= TREE_LONG_TIME; break;
      case 'O': *options |= TREE_NAMES_ONLY; break;
      case 'S': *options |= TREE_RECURSE; break;
      case 'T': *options |= TREE_NUMERIC_TIME; break;
      default:
        if (*text > ' ' && *text < 0x7F) {
          return Refuse("option letter '%c' is not one of B, D, F, L, O, S, T", *text);
        }
        return Refuse("option byte 0x%02X is not one of the letters B, D, F, L, O, S, T",
                      static_cast<unsigned char>(*text));
    }
  }
  return true;
}

bool AttributesMatch(const AttributeMask& mask, ULONG attributes) {
  if (!mask.present) return true;
  for (int i = 0; i < kPositions; ++i) {
    bool set = (attributes & kBits[i]) != 0;
    if (mask.position[i] == 1 && !set) return false;
    if (mask.position[i] == -1 && set) return false;
  }
  return true;
}

ULONG ApplyNewAttributes(const AttributeMask& mask, ULONG attributes) {
  if (!mask.present) return attributes;
  for (int i = 0; i < kPositions; ++i) {
    if (mask.position[i] == -1) attributes &= ~kBits[i];
    if (mask.position[i] == 1) attributes |= kBits[i];
  }
  return attributes;
}

// Changes the attributes of an entry the walk found `depth` levels below
// its start. As chmod -R does, the change never goes through a symbolic
// link the walk met: the host refuses it when the entry or a directory
// between it and the start is a link, and the entry is listed as it is.
// A link in the directory the caller named is the caller's own choice.
APIRET SetPathAttributes(const char* name, ULONG attributes, ULONG depth) {
  FILESTATUS3 status;
  if (APIRET rc = DosQueryPathInfo(name, FIL_STANDARD, &status, sizeof status)) return rc;
  status.attrFile = attributes & 0xFFFF;
  ULONG unlinked = depth + 1 > 0xFF ? 0xFF : depth + 1;
  return DosSetPathInfo(name, FIL_STANDARD, &status, sizeof status,
                        unlinked << DSPI_UNLINKED_SHIFT);
}

// The separator of names in the form of `name`: "/" in a Linux path,
// else "\". Names come back in the form the specification was written in.
char SeparatorOf(const char* name) { return name[0] == '/' ? '/' : '\\'; }

// Appends the full name to the line from `start` on, with every separator
// that of its form: a name the host could not complete keeps the
// separators as the caller wrote them for the search, but names handed
// back use "\" (or "/" in a Linux path) only.
size_t AppendFullName(char* line, size_t start, const char* full_name, size_t count) {
  const char separator = SeparatorOf(full_name);
  const char other = separator == '/' ? '\\' : '/';
  if (start + count + 1 > kLineSize) count = kLineSize - 1 - start;
  char* name = line + start;
  std::memcpy(name, full_name, count);
  name[count] = '\0';
  // Few names hold the other separator: it is looked for, not tested for
  // at every byte.
  for (char* p = name; (p = static_cast<char*>(std::memchr(p, other, count - (p - name))));) {
    *p++ = separator;
  }
  return start + count;
}

// The full name of `name` into the directory buffer, with a trailing
// separator, in the form `name` is written in. When the host cannot give
// it, the name as written stands in: the search then runs where the
// caller pointed, and finds nothing when that place does not exist,
// instead of running on whatever the buffer held. Its separators become
// backslashes, except in a Linux path, which would then name a place on
// the current drive; the names handed back get the separator of their
// form all the same (AppendFullName). False when it does not fit.
bool FullDirectoryName(const char* name, char* directory) {
  if (DosQueryPathInfo(name, FIL_QUERYFULLNAME, directory, kDirectorySize) != NO_ERROR) {
    size_t length = std::strlen(name);
    if (length + 1 > kDirectorySize) return false;
    bool linux_path = name[0] == '/';
    for (size_t i = 0; i <= length; ++i) {
      directory[i] = name[i] == '/' && !linux_path ? '\\' : name[i];
    }
  }
  size_t length = strnlen(directory, kDirectorySize);
  if (length == kDirectorySize) return false;
  char separator = SeparatorOf(directory);
  if (length > 0 && directory[length - 1] == separator) return true;
  if (length + 2 > kDirectorySize) return false;
  directory[length] = separator;
  directory[length + 1] = '\0';
  return true;
}

// Splits the working copy into the directory, ending in the separator of its form, and
// the pattern. False when the directory does not fit its buffer; the walk
// then finds nothing.
bool SplitFileSpec(char* spec, char* directory, char* pattern) {
  if (std::strcmp(spec, ".") == 0) std::strcpy(spec, "*.*");
  if (std::strcmp(spec, "..") == 0) std::strcpy(spec, "..\\*.*");
  directory[0] = '\0';
  char* last = nullptr;
  for (char* p = spec; *p != '\0'; ++p) {
    if (IsSeparator(*p)) last = p;
  }
  bool drive = spec[0] != '\0' && spec[1] == ':';
  bool fits = true;
  const char* rest;
  if (last == nullptr && drive) {
    // "D:*.TXT" searches the root of D, not its current directory.
    directory[0] = spec[0];
    directory[1] = ':';
    directory[2] = '\\';
    directory[3] = '\0';
    rest = spec + 2;
  } else if (last == nullptr) {
    fits = FullDirectoryName(".", directory);
    rest = spec;
  } else if (drive) {
    // Drive-relative forms such as "D:SUB\" stay as written, for the host.
    size_t length = static_cast<size_t>(last - spec) + 1;
    fits = length < kDirectorySize;
    if (fits) {
      for (size_t i = 0; i < length; ++i) directory[i] = IsSeparator(spec[i]) ? '\\' : spec[i];
      directory[length] = '\0';
    }
    rest = last + 1;
  } else {
    // "\*.TXT" is the root of the current drive, "/x/*.txt" a Linux path.
    char separator = *last;
    if (last == spec) {
      char root[2] = {separator, '\0'};
      fits = FullDirectoryName(root, directory);
    } else {
      *last = '\0';
      fits = FullDirectoryName(spec, directory);
      *last = separator;
    }
    rest = last + 1;
  }
  if (!Join(pattern, kNameSize, rest[0] == '\0' ? "*.*" : rest, "")) return false;
  return fits;
}

// Writes a line's fields as "%2d", "%02d", "%04d" and "%10lu" would, for
// the small values a packed date and time hold (below 100; a year below
// 10000): a line costs no pass through the general formatter, which was
// most of a full listing's own time. A size of more than ten digits
// widens its column, as "%10lu" does.
class LineWriter {
 public:
  explicit LineWriter(char* line) : start_(line), at_(line) {}
  LineWriter& Padded(unsigned value, char pad) {
    *at_++ = value < 10 ? pad : static_cast<char>('0' + value / 10 % 10);
    *at_++ = static_cast<char>('0' + value % 10);
    return *this;
  }
  LineWriter& Year(unsigned value) {
    Padded(value / 100, '0');
    return Padded(value % 100, '0');
  }
  LineWriter& Size(unsigned long long value) {
    char digits[21];
    size_t count = NumberText(value, digits);
    for (size_t pad = count; pad < 10; ++pad) *at_++ = ' ';
    std::memcpy(at_, digits, count);
    at_ += count;
    return *this;
  }
  LineWriter& Text(const char* text) {
    while (*text != '\0') *at_++ = *text++;
    return *this;
  }
  LineWriter& Char(char c) {
    *at_++ = c;
    return *this;
  }
  size_t Length() const { return static_cast<size_t>(at_ - start_); }

 private:
  char* start_;
  char* at_;
};

// Sets the next element from the context's full name and the find entry.
ULONG EmitTreeEntry(TreeContext& context, const AttributeMask& new_mask, ULONG options,
                    const FILEFINDBUF64& entry) {
  size_t length;
  if (options & TREE_NAMES_ONLY) {
    length = AppendFullName(context.line, 0, context.full_name, context.full_length);
  } else {
    USHORT date = entry.fdateLastWrite.value;
    USHORT time = entry.ftimeLastWrite.value;
    unsigned day = date & 0x1F;
    unsigned month = (date >> 5) & 0x0F;
    unsigned year = (((date >> 9) & 0x7F) + 80) % 100;
    unsigned minutes = (time >> 5) & 0x3F;
    unsigned hour = (time >> 11) & 0x1F;
    // The true size: the column is ten wide and grows from 10^10 bytes on.
    unsigned long long size = entry.cbFile;
    LineWriter line(context.line);
    if (options & TREE_LONG_TIME) {
      // YYYY-MM-DD HH:MM:SS
      unsigned full_year = ((date >> 9) & 0x7F) + 1980;
      unsigned seconds = (time & 0x1F) * 2;
      line.Year(full_year).Char('-').Padded(month, '0').Char('-').Padded(day, '0').Char(' ');
      line.Padded(hour, '0').Char(':').Padded(minutes, '0').Char(':').Padded(seconds, '0');
    } else if (options & TREE_NUMERIC_TIME) {
      // YY/MM/DD/HH/MM
      line.Padded(year, '0').Char('/').Padded(month, '0').Char('/').Padded(day, '0').Char('/');
      line.Padded(hour, '0').Char('/').Padded(minutes, '0');
    } else {
      // MM/DD/YY  HH:MMa, the month and the hour padded with a blank
      unsigned hour12 = hour >= 13 ? hour - 12 : hour;
      char letter = (hour < 12 || hour == 24) ? 'a' : 'p';
      line.Padded(month, ' ').Char('/').Padded(day, '0').Char('/').Padded(year, '0');
      line.Text("  ").Padded(hour12, ' ').Char(':').Padded(minutes, '0').Char(letter);
    }
    line.Text("  ").Size(size).Text("  ");
    ULONG shown = entry.attrFile;
    ULONG changed = ApplyNewAttributes(new_mask, entry.attrFile);
    if (changed != entry.attrFile && SetPathAttributes(context.full_name, changed & ~FILE_DIRECTORY,
                                                       context.depth) == NO_ERROR) {
      shown = changed;
    }
    for (int i = 0; i < kPositions; ++i) line.Char((shown & kBits[i]) ? kLetters[i] : '-');
    line.Text("  ");
    length = AppendFullName(context.line, line.Length(), context.full_name, context.full_length);
  }
  context.value_length = static_cast<ULONG>(length);
  const bool added = context.feed != nullptr
                         ? context.feed->Add(context.line, context.value_length, false)
                         : context.items.Add(context.line, context.value_length, false);
  return added ? 0 : CALL_INCORRECT;
}

// One level of the walk: the matching files, the matching directories,
// then the whole subtree of each subdirectory in turn. Entries whose full
// name or search specification would not fit their buffers are passed
// over and not descended into. Each search of the level stays open until
// the next one has started, so that the host can serve them all from one
// reading of the directory; the level then holds a single search while
// its subtrees are walked.
ULONG WalkDirectory(const char* directory, TreeContext& context, const AttributeMask& target,
                    const AttributeMask& new_mask, ULONG options) {
  char spec[kSearchSpecSize];
  FindBuffer buffer;
  const FILEFINDBUF64& entry = buffer.entry;
  bool searchable = Join(spec, sizeof spec, directory, context.pattern);
  // Names only, with no mask to test and no attributes to set: the list
  // needs nothing of an entry but its name.
  const ULONG level = (options & TREE_NAMES_ONLY) && !target.present && !new_mask.present
                          ? FIL_NAMESONLY
                          : FIL_STANDARD64;
  // A walk into the subdirectories: the host reads them ahead.
  const ULONG walk = (options & TREE_RECURSE) ? FIND_WALK : 0;
  // Each entry's full name is the directory, put in front once for the
  // level's entries, and its name.
  const size_t directory_length = std::strlen(directory);
  auto set_full_name = [&](const FILEFINDBUF64& found) {
    if (directory_length + found.cchName + 1 > kNameSize) return false;
    std::memcpy(context.full_name + directory_length, found.achName, found.cchName + 1u);
    context.full_length = directory_length + found.cchName;
    return true;
  };
  if (directory_length < kNameSize) std::memcpy(context.full_name, directory, directory_length);

  FindHandle files;
  if ((options & TREE_FILES) && searchable && files.First(spec, kAllFiles | walk, buffer, level)) {
    do {
      if (!AttributesMatch(target, entry.attrFile)) continue;
      if (!set_full_name(entry)) continue;
      if (EmitTreeEntry(context, new_mask, options, entry)) return CALL_INCORRECT;
    } while (files.Next(buffer));
  }
  FindHandle dirs;
  if ((options & TREE_DIRS) && searchable &&
      dirs.First(spec, kAllDirectories | walk, buffer, level)) {
    files.Close();
    do {
      if (IsDotOrDotDot(entry.achName)) continue;
      if (!AttributesMatch(target, entry.attrFile)) continue;
      if (!set_full_name(entry)) continue;
      if (EmitTreeEntry(context, new_mask, options, entry)) return CALL_INCORRECT;
    } while (dirs.Next(buffer));
  }
  if (options & TREE_RECURSE) {
    FindHandle subdirs;
    // The subdirectories are walked whatever their attributes: their names
    // are all the walk needs.
    bool found = Join(spec, sizeof spec, directory, "*") &&
                 subdirs.First(spec, kAllDirectories | walk, buffer, FIL_NAMESONLY);
    files.Close();
    dirs.Close();
    if (found) {
      do {
        if (IsDotOrDotDot(entry.achName)) continue;
        const char separator[2] = {SeparatorOf(directory), '\0'};
        if (!Join(spec, sizeof spec, directory, entry.achName) ||
            !Join(spec, sizeof spec, spec, separator)) {
          continue;
        }
        ++context.depth;
        ULONG rc = WalkDirectory(spec, context, target, new_mask, options);
        --context.depth;
        if (rc) return CALL_INCORRECT;
      } while (subdirs.Next(buffer));
    }
  }
  return 0;
}

// Whether a walk of a tree runs beside the caller's thread: where the
// process may use three cores or more, one for the walk, one for the
// caller's thread setting what it finds and one for the host's reading of
// directories ahead of the walk.
bool WalkRunsBeside(ULONG options) {
  constexpr ULONG kLeastCores = 3;
  return (options & TREE_RECURSE) && UsableCores() >= kLeastCores;
}

// The walk of a tree on a thread of its own, while the caller's thread
// sets the elements it finds: an element costs about as much to find as to
// set, and the two then overlap. The elements are set in the order found,
// and a refused name stops the walk as it does on the caller's thread.
// Where no thread can be started, the walk runs on the caller's thread.
ULONG WalkBeside(const char* directory, TreeContext& context, const AttributeMask& target,
                 const AttributeMask& new_mask, ULONG options) {
  StemFeed feed(context.stem);
  ULONG walked = 0;
  std::exception_ptr failure;
  std::thread walker;
  context.feed = &feed;
  try {
    walker = std::thread([&] {
      try {
        walked = WalkDirectory(directory, context, target, new_mask, options);
      } catch (...) {
        failure = std::current_exception();
      }
      feed.Finish();
    });
  } catch (const std::system_error&) {
    context.feed = nullptr;
    return WalkDirectory(directory, context, target, new_mask, options);
  }
  const bool set = feed.SetAll();
  walker.join();
  context.feed = nullptr;
  if (failure) std::rethrow_exception(failure);
  return walked != 0 || !set ? CALL_INCORRECT : 0;
}

}  // namespace

ULONG SysFileTree(Call& call) {
  call.ResultText("0");
  if (call.Count() < 2 || call.Count() > 5) {
    return Incorrect("takes 2 to 5 arguments, not %u", call.Count());
  }
  if (!call.Require(1, "the file specification") || !call.Require(2, "the stem name")) {
    return CALL_INCORRECT;
  }
  if (call.Length(1) > kMaxSpecification) {
    return Incorrect("the file specification is longer than %zu bytes", kMaxSpecification);
  }
  TreeContext context;
  // A stem name that cannot hold its element numbers is refused here.
  if (!PrepareStem(context.stem, call.Text(2), call.Length(2), kStemNameSize)) {
    return CALL_INCORRECT;
  }
  char spec[kWorkingCopySize];
  Join(spec, sizeof spec, call.Text(1), "");
  size_t length = std::strlen(spec);  // a zero byte inside ends the text
  if (length > 0 && IsSeparator(spec[length - 1])) std::strcpy(spec + length, "*.*");

  ULONG options = TREE_FILES | TREE_DIRS;
  if (call.Count() >= 3 && call.Given(3)) {
    if (!call.Require(3, "the option string") || !ParseOptions(call.Text(3), &options)) {
      return CALL_INCORRECT;
    }
  }
  AttributeMask target;
  if (call.Count() >= 4 && call.Given(4) && !ParseAttributeMask(call.Text(4), &target)) {
    return CALL_INCORRECT;
  }
  AttributeMask new_mask;
  if (call.Count() == 5) {
    if (!ParseAttributeMask(call.Text(5), &new_mask)) return CALL_INCORRECT;
    new_mask.position[kDirectoryPosition] = 0;  // the directory bit never changes
  }

  char directory[kDirectorySize];
  if (SplitFileSpec(spec, directory, context.pattern) &&
      (WalkRunsBeside(options) ? WalkBeside(directory, context, target, new_mask, options)
                               : WalkDirectory(directory, context, target, new_mask, options))) {
    return CALL_INCORRECT;
  }
  if (!context.items.Flush() || !SetStemCount(context.stem)) return CALL_INCORRECT;
  return CALL_VALID;
}

}  // namespace tavin
