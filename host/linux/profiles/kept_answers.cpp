// The log index header's check, and the tables of kept applications.
#include "host/linux/profiles/kept_answers.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace ktx {
namespace {

// The layout of the log index: its first region is this size, and it
// starts with two copies of the header, whose first field is the layout's
// version and whose byte 12 says whether it was initialised.
constexpr int kLogIndexRegion = 32768;
constexpr uint32_t kLogIndexVersion = 3007000;
constexpr size_t kInitialisedByte = 12;

// Each of these lists is searched from front to back, so the caps bound the time of a search as
// well as the memory.
constexpr size_t kMostTooLarge = 16;
constexpr size_t kMostAsked = 16;
constexpr size_t kMostSizes = 16;

// Copied out with memcpy because entries follow one another in the arena without padding, so a
// length can start at any address.
uint32_t LoadU32(const char* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

void AppendU32(std::string* out, uint32_t value) {
  out->append(reinterpret_cast<const char*>(&value), sizeof value);
}

size_t HashOf(std::string_view key) { return std::hash<std::string_view>()(key); }

}  // namespace

// Each early return leaves file_ as it was, null on a fresh watch, and Read then answers false.
void LogIndexWatch::Watch(sqlite3* db) {
  if (sqlite3_db_readonly(db, "main") != 0) return;
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr) {
    return;
  }
  const sqlite3_io_methods* methods = file->pMethods;
  // The xShm members exist only from version 2 of the method table, so the version is tested
  // before they are touched.
  if (methods == nullptr || methods->iVersion < 2 || methods->xShmMap == nullptr ||
      methods->xShmBarrier == nullptr) {
    return;
  }
  file_ = file;
}

bool LogIndexWatch::Read(LogIndexHeader* header) const {
  if (file_ == nullptr) return false;
  sqlite3_file* file = file_;
  const sqlite3_io_methods* methods = file->pMethods;
  if (methods == nullptr) return false;  // closed
  void volatile* region = nullptr;
  // Not extended: a region that is not there yet is not made.
  if (methods->xShmMap(file, 0, kLogIndexRegion, 0, &region) != SQLITE_OK || region == nullptr) {
    return false;
  }
  const auto* shared = const_cast<const unsigned char*>(static_cast<volatile unsigned char*>(region));
  LogIndexHeader second;
  std::memcpy(header->bytes, shared, sizeof header->bytes);
  methods->xShmBarrier(file);  // the first copy is read before the second
  std::memcpy(second.bytes, shared + sizeof header->bytes, sizeof second.bytes);
  uint32_t version;
  std::memcpy(&version, header->bytes, sizeof version);
  return second == *header && version == kLogIndexVersion &&
         header->bytes[kInitialisedByte] == 1;
}

std::string_view EntryTable::KeyAt(uint32_t offset) const {
  return std::string_view(arena_.data() + offset + 8, LoadU32(arena_.data() + offset));
}

// The table's size stays a power of two, which lets a mask stand in for a remainder. Slots are
// placed anew but keep their values, since the arena's offsets do not move.
void EntryTable::Grow() {
  std::vector<uint32_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : old.size() * 2, 0);
  const size_t mask = slots_.size() - 1;
  for (uint32_t slot : old) {
    if (slot == 0) continue;
    size_t at = HashOf(KeyAt(slot - 1)) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

void EntryTable::Add(std::string_view key, std::string_view value) {
  // At most half the slots are in use, so every probe meets a free one and ends. The first entry
  // makes 16 slots; the ninth gives 18 > 16 and doubles them to 32.
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  const uint32_t offset = static_cast<uint32_t>(arena_.size());
  AppendU32(&arena_, static_cast<uint32_t>(key.size()));
  AppendU32(&arena_, static_cast<uint32_t>(value.size()));
  arena_.append(key);
  arena_.append(value);
  const size_t mask = slots_.size() - 1;
  size_t at = HashOf(key) & mask;
  while (slots_[at] != 0) at = (at + 1) & mask;
  // One more than the offset, since the first entry lies at offset 0 and 0 marks a free slot.
  slots_[at] = offset + 1;
  ++count_;
}

// The value is a view into the arena, good only until the next Add or the end of the table.
bool EntryTable::Find(std::string_view key, std::string_view* value) const {
  // Without slots the mask would wrap round to the largest size_t and the probe would read outside
  // the vector.
  if (slots_.empty()) return false;
  const size_t mask = slots_.size() - 1;
  for (size_t at = HashOf(key) & mask; slots_[at] != 0; at = (at + 1) & mask) {
    const uint32_t offset = slots_[at] - 1;
    if (KeyAt(offset) != key) continue;
    const char* entry = arena_.data() + offset;
    *value = std::string_view(entry + 8 + LoadU32(entry), LoadU32(entry + 4));
    return true;
  }
  return false;
}

// sizes_ and too_large_ outlive a change of header on purpose: they only guide what is worth
// reading and are never given out as answers.
void KeptAnswers::Validate(const LogIndexHeader& header) {
  if (valid_ && header == header_) return;
  kept_.clear();
  asked_.clear();
  header_ = header;
  valid_ = true;
}

void KeptAnswers::Forget() {
  kept_.clear();
  asked_.clear();
  valid_ = false;
}

// The pointer leads into kept_, so a later Keep, Validate or Forget may leave it dangling.
const EntryTable* KeptAnswers::Find(std::string_view app) const {
  for (const Kept& kept : kept_) {
    if (kept.app == app) return &kept.table;
  }
  return nullptr;
}

bool KeptAnswers::ShouldRead(std::string_view app) {
  for (const std::string& large : too_large_) {
    if (large == app) return false;
  }
  Asked* asked = nullptr;
  for (Asked& each : asked_) {
    if (each.app == app) asked = &each;
  }
  if (asked == nullptr) {
    // A seventeenth application drops all the counts, which only delays reading the others whole.
    if (asked_.size() >= kMostAsked) asked_.clear();
    asked_.push_back({std::string(app), 0});
    asked = &asked_.back();
  }
  // With 80 keys at the last whole read, the tenth request says yes; with 8 keys, or none known,
  // the second does.
  return ++asked->times >= std::max<size_t>(2, KeysReadLast(app) / 8);
}

size_t KeptAnswers::KeysReadLast(std::string_view app) const {
  for (const Size& size : sizes_) {
    if (size.app == app) return size.keys;
  }
  return 0;
}

const EntryTable* KeptAnswers::Keep(std::string_view app, EntryTable table) {
  const size_t bytes = table.Bytes();
  if (bytes > kMaxBytes) {
    TooLarge(app);
    return nullptr;
  }
  // The new table alone fits, so dropping old ones must bring the total within the limit before
  // kept_ runs out. With 1 MiB and 0.75 MiB kept, a new 0.5 MiB makes 2.25 MiB; dropping the first
  // leaves 1.25 MiB.
  size_t total = bytes;
  for (const Kept& kept : kept_) total += kept.table.Bytes();
  // The applications read first are forgotten first.
  size_t drop = 0;
  while (total > kMaxBytes) total -= kept_[drop++].table.Bytes();
  kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(drop));
  auto size = sizes_.begin();
  while (size != sizes_.end() && size->app != app) ++size;
  if (size != sizes_.end()) {
    size->keys = table.Count();
  } else {
    // An application whose size is dropped here counts as never read whole, so its second request
    // is enough again.
    if (sizes_.size() >= kMostSizes) sizes_.erase(sizes_.begin());
    sizes_.push_back({std::string(app), table.Count()});
  }
  kept_.push_back({std::string(app), std::move(table)});
  return &kept_.back().table;
}

void KeptAnswers::TooLarge(std::string_view app) {
  // The oldest refusal makes room, so that application may be tried once more.
  if (too_large_.size() >= kMostTooLarge) too_large_.erase(too_large_.begin());
  too_large_.emplace_back(app);
}

}  // namespace ktx
