// Extended attributes on Linux user attributes: the records both ways,
// case, removal, file systems without attributes, and list checks.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/dos.h"
#include "host/linux/files/ea.h"
#include "host/linux/files/names.h"
#include "support/scratch.h"

namespace {

using tavin_test::ScratchDrive;

// Writes the low byte first, one byte at a time, so the position needs no alignment. The four
// bytes must already be in the string.
void PutUlong(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

uint32_t GetUlong(const unsigned char* p) {
  // The top byte is cast before the shift, since as an int a value of 128 or more would be shifted
  // into the sign bit.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A GEA2LIST for the names, entries on 4-byte boundaries.
std::string GeaList(const std::vector<std::string>& names) {
  std::string list(4, '\0');
  for (size_t i = 0; i < names.size(); ++i) {
    // An entry is a 4-byte distance to the next one, a length byte, the name and a zero. The zeros
    // put here stay as they are in the last entry, which marks the end of the list.
    std::string entry(4, '\0');
    entry += static_cast<char>(names[i].size());
    entry += names[i];
    entry += '\0';
    if (i + 1 < names.size()) {
      // Rounds up to a multiple of 4: for "one" 4 + 1 + 3 + 1 = 9 becomes 12, and 12 is also the
      // distance to the next entry. The last entry gets no padding, so cbList ends right after its
      // zero byte.
      entry.resize((entry.size() + 3) & ~size_t{3}, '\0');
      PutUlong(entry, 0, static_cast<uint32_t>(entry.size()));
    }
    list += entry;
  }
  // The total is known once all entries are in, and it includes these four bytes themselves.
  PutUlong(list, 0, static_cast<uint32_t>(list.size()));
  return list;
}

// A FEA2LIST of name/value pairs.
std::string FeaList(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string list(4, '\0');
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto& [name, value] = pairs[i];
    // The header is the 4-byte distance, the flag byte fEA, cbName and a 2-byte cbValue. The name,
    // its zero and the value follow, so "First" = "1" takes 8 + 5 + 1 + 1 = 15 bytes, padded to 16
    // when another entry comes after it.
    std::string entry(8, '\0');
    entry[5] = static_cast<char>(name.size());
    // cbValue goes in low byte first; its two bytes can express up to 65535.
    entry[6] = static_cast<char>(value.size() & 0xFF);
    entry[7] = static_cast<char>(value.size() >> 8);
    entry += name;
    entry += '\0';
    entry += value;
    if (i + 1 < pairs.size()) {
      entry.resize((entry.size() + 3) & ~size_t{3}, '\0');
      PutUlong(entry, 0, static_cast<uint32_t>(entry.size()));
    }
    list += entry;
  }
  PutUlong(list, 0, static_cast<uint32_t>(list.size()));
  return list;
}

struct Entry {
  std::string name;
  std::string value;
};

// The entries of a FEA2LIST the host filled in.
std::vector<Entry> Entries(const unsigned char* list) {
  std::vector<Entry> entries;
  const uint32_t cb_list = GetUlong(list);
  size_t at = 4;
  // Expects a well-formed list. A cbList of 4 has no entries and skips the loop; otherwise the
  // walk ends at the entry whose distance is 0.
  while (at < cb_list) {
    const unsigned char* entry = list + at;
    size_t cb_name = entry[5];
    size_t cb_value = entry[6] | entry[7] << 8;
    // Lengths are passed for both strings so that zero bytes inside a value survive. The value
    // starts at 9 plus the name length: 8 for the header and 1 for the zero after the name.
    entries.push_back({std::string(reinterpret_cast<const char*>(entry + 8), cb_name),
                       std::string(reinterpret_cast<const char*>(entry + 9 + cb_name), cb_value)});
    uint32_t next = GetUlong(entry);
    if (next == 0) break;
    at += next;
  }
  return entries;
}

// The tests go through the host calls and compare with what Linux itself has stored. The request
// holds pointers into gea_, fea_ and out_, so these are members and stay valid after a helper
// returns; the next call of the same helper replaces them.
class EaTest : public ::testing::Test {
 protected:
  void SetUp() override { scratch_.WriteFile("file.txt", "data"); }

  // Reads the named EAs of a host name into out_ with `room` offered.
  APIRET Query(const std::string& file, const std::vector<std::string>& names, ULONG room = 65535) {
    gea_ = GeaList(names);
    // The vector is larger than any room offered, so bytes written too far still land in it and
    // show as something other than 0xAB.
    out_.assign(70000, 0xAB);
    // The caller states its room in the cbList field of the output list, where the host later puts
    // the length it used.
    out_[0] = room & 0xFF;
    out_[1] = (room >> 8) & 0xFF;
    out_[2] = (room >> 16) & 0xFF;
    out_[3] = room >> 24;
    // The 77 is a marker in oError, so a test can tell a value the host has written from one it
    // left alone.
    request_ = {reinterpret_cast<PGEA2LIST>(gea_.data()), reinterpret_cast<PFEA2LIST>(out_.data()),
                77};
    return DosQueryPathInfo(file.c_str(), FIL_QUERYEASFROMLIST, &request_, sizeof request_);
  }

  APIRET Write(const std::string& file,
               const std::vector<std::pair<std::string, std::string>>& pairs) {
    fea_ = FeaList(pairs);
    return WriteRaw(file, fea_);
  }

  // Takes the finished bytes as they are, so tests can damage a list after it was built. The list
  // must outlive the use of request_, which points into it.
  APIRET WriteRaw(const std::string& file, std::string& list) {
    request_ = {nullptr, reinterpret_cast<PFEA2LIST>(list.data()), 77};
    // The same level number that asks for a size in a query stands here for writing a list.
    return DosSetPathInfo(file.c_str(), FIL_QUERYEASIZE, &request_, sizeof request_, 0);
  }

  // The one value read back through the host, or "<rc>" on a failure.
  std::string ReadBack(const std::string& file, const std::string& name) {
    APIRET rc = Query(file, {name});
    if (rc != NO_ERROR) return "<" + std::to_string(rc) + ">";
    std::vector<Entry> entries = Entries(out_.data());
    // The angle brackets keep a failure apart from the values used in the tests. More or fewer
    // than one entry also counts as a failure.
    return entries.size() == 1 ? entries[0].value : "<entries>";
  }

  std::string LinuxValue(const std::string& relative, const std::string& name) {
    char value[70000];
    // Asks Linux directly, past the host, with the full name including "user.". No zero follows
    // the value, so the returned size gives its length.
    ssize_t size = getxattr(scratch_.Path(relative).c_str(), name.c_str(), value, sizeof value);
    return size < 0 ? "<absent>" : std::string(value, static_cast<size_t>(size));
  }

  std::vector<std::string> LinuxNames(const std::string& relative) {
    char names[4096];
    ssize_t size = listxattr(scratch_.Path(relative).c_str(), names, sizeof names);
    std::vector<std::string> out;
    for (ssize_t i = 0; i < size; i += static_cast<ssize_t>(std::strlen(names + i)) + 1) {
      out.emplace_back(names + i);
    }
    return out;
  }

  ScratchDrive scratch_;
  std::string gea_;
  std::string fea_;
  std::vector<unsigned char> out_;
  EAOP2 request_ = {};
};

TEST_F(EaTest, ValuesMakeTheRoundTripByteForByte) {
  std::string all_bytes;
  for (int i = 0; i < 256; ++i) all_bytes += static_cast<char>(i);
  // The explicit lengths keep the zero bytes, at which a plain literal would end.
  const std::string values[] = {std::string("\0", 1), std::string("a\0b\0\0", 5), all_bytes,
                                std::string(3000, '\xFF'), "plain text"};
  for (const std::string& value : values) {
    SCOPED_TRACE(value.size());
    ASSERT_EQ(Write("T:\\file.txt", {{"Value", value}}), NO_ERROR);
    // A value changed on the way in and changed back on the way out would pass the check through
    // the host alone; this one would catch it.
    EXPECT_EQ(LinuxValue("file.txt", "user.Value"), value);
    EXPECT_EQ(ReadBack("T:\\file.txt", "Value"), value);
  }
}

TEST_F(EaTest, OneEntryListHasTheLengthsOfItsParts) {
  ASSERT_EQ(setxattr(scratch_.Path("file.txt").c_str(), "user.KEY", "abc", 3, 0), 0);
  ASSERT_EQ(Query("file.txt", {"KEY"}), NO_ERROR);
  // 13 is 4 for cbList, 8 for the entry header and 1 for the zero after the name. With 3 for the
  // name and 3 for the value the list takes 19 bytes, so byte 19 is the first that must be
  // untouched.
  EXPECT_EQ(GetUlong(out_.data()), 13u + 3 + 3);  // cbList
  EXPECT_EQ(GetUlong(out_.data() + 4), 0u);       // last entry
  EXPECT_EQ(out_[8], 0);                          // fEA
  EXPECT_EQ(out_[9], 3);                          // cbName
  EXPECT_EQ(out_[10] | out_[11] << 8, 3);         // cbValue
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&out_[12]), 4), std::string("KEY\0", 4));
  EXPECT_EQ(out_[19], 0xAB) << "nothing written after the list";
  EXPECT_EQ(request_.oError, 0u);
}

TEST_F(EaTest, NamesMatchWithoutRegardToCase) {
  const std::string path = scratch_.Path("file.txt");
  ASSERT_EQ(setxattr(path.c_str(), "user.Comment", "old", 3, 0), 0);
  EXPECT_EQ(ReadBack("file.txt", "COMMENT"), "old");
  EXPECT_EQ(ReadBack("file.txt", "comment"), "old");
  // A write replaces the match instead of adding a second attribute.
  ASSERT_EQ(Write("file.txt", {{"COMMENT", "new"}}), NO_ERROR);
  // The attribute keeps the name it was first stored under, not the case used in the write.
  EXPECT_EQ(LinuxValue("file.txt", "user.Comment"), "new");
  EXPECT_EQ(LinuxValue("file.txt", "user.COMMENT"), "<absent>");
  // An exact match wins over one that differs in case.
  ASSERT_EQ(setxattr(path.c_str(), "user.comment", "exact", 5, 0), 0);
  // Now "Comment" and "comment" both exist. For "COMMENT", which matches neither exactly, the
  // capital C sorts before the small one, so "Comment" with its "new" is chosen.
  EXPECT_EQ(ReadBack("file.txt", "comment"), "exact");
  EXPECT_EQ(ReadBack("file.txt", "Comment"), "new");
  // Otherwise the first name byte-wise.
  EXPECT_EQ(ReadBack("file.txt", "COMMENT"), "new");
  // A new name is created as written.
  ASSERT_EQ(Write("file.txt", {{"MixedCase", "v"}}), NO_ERROR);
  EXPECT_EQ(LinuxValue("file.txt", "user.MixedCase"), "v");
}

TEST_F(EaTest, AbsentReadsEmptyAndEmptyRemoves) {
  // An absent attribute is no error. It comes back as an entry with the name as asked and cbValue
  // 0, so the list is 13 + 7 = 20 bytes long.
  ASSERT_EQ(Query("file.txt", {"Missing"}), NO_ERROR);
  std::vector<Entry> entries = Entries(out_.data());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "Missing");
  EXPECT_EQ(entries[0].value, "");
  EXPECT_EQ(GetUlong(out_.data()), 13u + 7);

  ASSERT_EQ(Write("file.txt", {{"Gone", "x"}}), NO_ERROR);
  // Removal finds the stored name without regard to case, as a write does.
  ASSERT_EQ(Write("file.txt", {{"GONE", ""}}), NO_ERROR);
  EXPECT_EQ(LinuxValue("file.txt", "user.Gone"), "<absent>");
  EXPECT_EQ(Write("file.txt", {{"Gone", ""}}), NO_ERROR) << "removing what is absent";
}

TEST_F(EaTest, SeveralEntriesInOneList) {
  ASSERT_EQ(Write("file.txt", {{"One", "1"}, {"Two", "22"}, {"Three", ""}}), NO_ERROR);
  EXPECT_EQ(LinuxValue("file.txt", "user.One"), "1");
  EXPECT_EQ(LinuxValue("file.txt", "user.Two"), "22");
  ASSERT_EQ(Query("file.txt", {"one", "TWO", "Three"}), NO_ERROR);
  std::vector<Entry> entries = Entries(out_.data());
  ASSERT_EQ(entries.size(), 3u);
  // Asked as "one", answered as "One": when the attribute exists, the entry carries its stored
  // name.
  EXPECT_EQ(entries[0].name, "One");
  EXPECT_EQ(entries[0].value, "1");
  EXPECT_EQ(entries[1].value, "22");
  EXPECT_EQ(entries[2].value, "");
  // "One" = "1" takes 8 + 3 + 1 + 1 = 13 bytes and so needs padding. A distance of 0 would pass
  // this check too, but the three entries found above rule it out.
  EXPECT_EQ(GetUlong(out_.data() + 4) % 4, 0u) << "entries on 4-byte boundaries";
}

TEST_F(EaTest, DirectoriesHaveAttributesToo) {
  scratch_.MakeDir("Sub");
  ASSERT_EQ(Write("T:\\SUB", {{"Dir", "d"}}), NO_ERROR);
  EXPECT_EQ(ReadBack("T:\\sub", "dir"), "d");
}

TEST_F(EaTest, LargeValuesUpToWhatTheFileSystemHolds) {
  // tmpfs holds values up to 64 KB, ext4 about one block: find the largest
  // the scratch file system takes for this name, then use it.
  const std::string path = scratch_.Path("file.txt");
  size_t largest = 0;
  size_t too_large = 65536;
  // Halves the gap between a size that fits and one taken as too large. Starting at 65536, which
  // is never tried, the result is at most 65535, the largest cbValue, after 16 probes.
  while (too_large - largest > 1) {
    size_t size = (largest + too_large) / 2;
    std::string probe(size, 'p');
    if (setxattr(path.c_str(), "user.Big", probe.data(), probe.size(), 0) == 0) {
      largest = size;
    } else {
      too_large = size;
    }
  }
  // The last probe that fitted is still stored; it goes, so that the write below creates the
  // attribute anew.
  removexattr(path.c_str(), "user.Big");
  ASSERT_GT(largest, 0u);
  // A read is offered 65535 bytes for its whole list, as SysGetEA does.
  std::string value(std::min<size_t>(largest, 65535 - 13 - 3), '\0');
  // Neighbouring bytes differ, so a shifted or partly repeated value would not compare equal.
  for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>(i * 7);
  ASSERT_EQ(Write("file.txt", {{"Big", value}}), NO_ERROR);
  // Compared inside EXPECT_TRUE so that a failure does not print two values of up to 65519 bytes.
  EXPECT_TRUE(ReadBack("file.txt", "Big") == value);
  // One that is too large for the file system, on a disk with room left,
  // is a value it cannot hold, not a full disk; the old one stays.
  if (largest < 65535) {
    EXPECT_EQ(Write("file.txt", {{"Big", std::string(65535, 'x')}}), ERROR_EA_LIST_INCONSISTENT);
    EXPECT_TRUE(ReadBack("file.txt", "Big") == value);
  }
}

TEST_F(EaTest, FileSystemWithoutAttributes) {
  // This replaces the whole drive setting, so T is listed again beside the new P.
  setenv("KTX_DRIVES", ("T=" + scratch_.path() + ";P=/proc").c_str(), 1);
  ASSERT_EQ(Query("P:\\version", {"Anything"}), NO_ERROR);
  EXPECT_EQ(GetUlong(out_.data()), 4u) << "an empty list";
  EXPECT_EQ(Write("P:\\version", {{"Anything", "x"}}), ERROR_EAS_NOT_SUPPORTED);
  // Removing what is absent succeeds elsewhere, but here even an empty value is refused, as
  // nothing can be stored.
  EXPECT_EQ(Write("P:\\version", {{"Anything", ""}}), ERROR_EAS_NOT_SUPPORTED);
}

TEST_F(EaTest, NamesTheHostCannotKeep) {
  const std::string longest(250, 'n');  // "user." + 250 is Linux's limit
  ASSERT_EQ(Write("file.txt", {{longest, "ok"}}), NO_ERROR);
  EXPECT_EQ(ReadBack("file.txt", longest), "ok");
  // An empty name, one byte over the limit, the longest length a cbName byte can hold, and a name
  // with a zero byte inside.
  struct Case {
    std::string name;
  } cases[] = {{""}, {std::string(251, 'n')}, {std::string(255, 'n')}, {std::string("a\0b", 3)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    EXPECT_EQ(Write("file.txt", {{c.name, "v"}}), ERROR_INVALID_EA_NAME);
    // Offset 4 is the first entry, right after cbList; the 77 put in before the call is gone.
    EXPECT_EQ(request_.oError, 4u);
    EXPECT_EQ(Query("file.txt", {c.name}), ERROR_INVALID_EA_NAME);
  }
  // A bad name anywhere in a list stops the whole list.
  EXPECT_EQ(Write("file.txt", {{"First", "1"}, {"", "2"}}), ERROR_INVALID_EA_NAME);
  // The first entry was good, so its absence shows that all names are checked before any is
  // written.
  EXPECT_EQ(LinuxValue("file.txt", "user.First"), "<absent>");
}

TEST_F(EaTest, MalformedListsAreRefusedBeforeAnythingIsWritten) {
  // The list is 4 + 16 + 16 = 36 bytes, with the second entry at 20. A damaged cbList is noticed
  // there, at the last entry, whereas damage to the first entry is reported at 4.
  const std::string good = FeaList({{"First", "1"}, {"Second", "2"}});
  // Byte offsets: cbList 0, first entry 4 (next, fEA, cbName 9, cbValue 10),
  // its name at 12.
  struct Case {
    const char* what;
    size_t at;
    int byte;
    ULONG error_offset;
  } cases[] = {
      {"cbList short of the entries", 0, static_cast<int>(good.size()) - 4, 20},
      {"cbList past the last entry", 0, static_cast<int>(good.size()) + 4, 20},
      {"cbList below its own size", 0, 3, 0},
      {"name runs past cbList", 9, 200, 4},
      {"value runs past cbList", 11, 2, 4},
      {"name without its zero byte", 9, 4, 4},
      {"next entry inside this one", 4, 8, 4},
      {"next entry past the end", 4, 200, 4},
  };
  // Some rows traced: a 2 in the high byte of cbValue makes it 513. A cbName of 4 puts the
  // expected zero at 16, where the "t" of "First" is. A distance of 8 lands inside the first
  // entry, which needs 15 bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string list = good;
    list.resize(list.size() + 8, '\0');  // room for a cbList that points past
    list[c.at] = static_cast<char>(c.byte);
    EXPECT_EQ(WriteRaw("file.txt", list), ERROR_EA_LIST_INCONSISTENT);
    EXPECT_EQ(request_.oError, c.error_offset);
    EXPECT_EQ(LinuxValue("file.txt", "user.First"), "<absent>");
  }
  // The same checks hold for the list of names.
  std::string gea = GeaList({"Name"});
  // The first entry starts at 4 and its length byte follows the 4-byte distance, hence 8. The
  // whole list has 14 bytes, so a name of 40 cannot fit.
  gea[8] = 40;  // cbName past the end
  std::vector<unsigned char> out(100, 0xAB);
  out[0] = 100;
  out[1] = out[2] = out[3] = 0;
  EAOP2 request = {reinterpret_cast<PGEA2LIST>(gea.data()), reinterpret_cast<PFEA2LIST>(out.data()),
                   0};
  EXPECT_EQ(DosQueryPathInfo("file.txt", FIL_QUERYEASFROMLIST, &request, sizeof request),
            ERROR_EA_LIST_INCONSISTENT);
  EXPECT_EQ(out[4], 0xAB) << "nothing written";
}

TEST_F(EaTest, NeverWritesPastTheRoomOffered) {
  ASSERT_EQ(Write("file.txt", {{"Key", std::string(100, 'v')}}), NO_ERROR);
  // 13 + 3 + 100 = 116: a room of 115 must fail and one of 116 must do, with byte 116 untouched.
  const ULONG needed = 13 + 3 + 100;
  ASSERT_EQ(Query("file.txt", {"Key"}, needed - 1), ERROR_BUFFER_OVERFLOW);
  // Starts at 4 because the first four bytes held the offered room; no part of an entry may be
  // written when the list does not fit.
  for (size_t i = 4; i < out_.size(); ++i) ASSERT_EQ(out_[i], 0xAB) << i;
  ASSERT_EQ(Query("file.txt", {"Key"}, needed), NO_ERROR);
  EXPECT_EQ(out_[needed], 0xAB);
  // 3 bytes cannot even hold cbList.
  EXPECT_EQ(Query("file.txt", {"Key"}, 3), ERROR_BUFFER_OVERFLOW);
}

TEST_F(EaTest, RequestsThatCannotBeServed) {
  EXPECT_EQ(Query("missing.txt", {"Key"}), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Write("missing.txt", {{"Key", "v"}}), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Write("nodir\\file.txt", {{"Key", "v"}}), ERROR_PATH_NOT_FOUND);
  fea_ = FeaList({{"Key", "v"}});
  EAOP2 request = {nullptr, reinterpret_cast<PFEA2LIST>(fea_.data()), 0};
  // The list itself is good, so the size is the sole reason to refuse. Three 4-byte fields would
  // make 12, but the two pointers take 8 bytes each here.
  EXPECT_EQ(DosSetPathInfo("file.txt", FIL_QUERYEASIZE, &request, 12, 0), ERROR_INVALID_PARAMETER)
      << "an EAOP2 on this platform is larger than 12 bytes";
  // With the right size, a request to write without a list is refused as a bad parameter too.
  request.fpFEA2List = nullptr;
  EXPECT_EQ(DosSetPathInfo("file.txt", FIL_QUERYEASIZE, &request, sizeof request, 0),
            ERROR_INVALID_PARAMETER);
}

}  // namespace
