// Extended attributes of files on Linux user attributes.
//
// The EA NAME is user.NAME. A read matches the name exactly, else without
// regard to the case of A-Z (the first such name byte-wise), because the
// original host's EA names are case-insensitive; a write replaces such a
// match or creates the name as written. A file that lacks the EA reads it
// with a value length of 0, and a value of length 0 removes it.
//
// Every list a caller hands over is checked in full before anything is
// read or written, and nothing is ever written past the cbList the caller
// offers. A value larger than the file system keeps for a file is
// ERROR_EA_LIST_INCONSISTENT. The fEA flags have no Linux counterpart: they are read back as 0
// and ignored on writes.
#include "host/linux/files/ea.h"

#include <sys/statvfs.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/errors.h"
#include "host/linux/core/errno_map.h"

namespace ktx {
namespace {

constexpr std::string_view kUserPrefix = "user.";
// Linux keeps at most 255 bytes of a name, prefix included.
constexpr size_t kMaxLinuxName = 255;
constexpr ULONG kMaxValue = 65535;  // what cbValue can hold

constexpr ULONG kListHeader = 4;  // cbList
constexpr ULONG kGeaHeader = 5;   // oNextEntryOffset, cbName
constexpr ULONG kFeaHeader = 8;   // oNextEntryOffset, fEA, cbName, cbValue

ULONG ReadUlong(const unsigned char* p) {
  return static_cast<ULONG>(p[0]) | static_cast<ULONG>(p[1]) << 8 | static_cast<ULONG>(p[2]) << 16 |
         static_cast<ULONG>(p[3]) << 24;
}

USHORT ReadUshort(const unsigned char* p) { return static_cast<USHORT>(p[0] | p[1] << 8); }

void WriteUlong(unsigned char* p, ULONG value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

void WriteUshort(unsigned char* p, USHORT value) {
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
}

bool IsUnsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// A name the host can keep: not empty, no zero byte, and short enough for
// Linux once the prefix is in front of it.
bool ValidEaName(std::string_view name) {
  return !name.empty() && name.find('\0') == std::string_view::npos &&
         kUserPrefix.size() + name.size() <= kMaxLinuxName;
}

// One entry of a list as the caller gave it: its offset in the list (for
// oError) and its parts.
struct GeaEntry {
  ULONG offset;
  std::string name;
};

struct FeaEntry {
  ULONG offset;
  std::string name;
  const unsigned char* value;
  USHORT value_length;
};

// The last entry must end where cbList says, give or take the padding to
// a 4-byte boundary that some writers add after it.
APIRET CheckListEnd(ULONG cb_list, ULONG end, ULONG* error_offset) {
  if (cb_list < end || cb_list - end > 3) return ERROR_EA_LIST_INCONSISTENT;
  *error_offset = 0;
  return NO_ERROR;
}

// Walks a GEA2LIST. ERROR_EA_LIST_INCONSISTENT when an entry does not lie
// wholly inside cbList, lacks its zero byte, or overlaps the one before,
// or when cbList is not where the last entry ends.
APIRET ParseGeaList(const unsigned char* list, std::vector<GeaEntry>* entries,
                    ULONG* error_offset) {
  const ULONG cb_list = ReadUlong(list);
  if (cb_list < kListHeader) return ERROR_EA_LIST_INCONSISTENT;
  ULONG offset = kListHeader;
  while (offset < cb_list) {
    *error_offset = offset;
    if (cb_list - offset < kGeaHeader + 1) return ERROR_EA_LIST_INCONSISTENT;
    const unsigned char* entry = list + offset;
    const ULONG next = ReadUlong(entry);
    const ULONG cb_name = entry[4];
    const ULONG size = kGeaHeader + cb_name + 1;
    if (size > cb_list - offset) return ERROR_EA_LIST_INCONSISTENT;
    if (entry[kGeaHeader + cb_name] != '\0') return ERROR_EA_LIST_INCONSISTENT;
    entries->push_back(
        {offset, std::string(reinterpret_cast<const char*>(entry + kGeaHeader), cb_name)});
    if (next == 0) return CheckListEnd(cb_list, offset + size, error_offset);
    if (next < size || next >= cb_list - offset) return ERROR_EA_LIST_INCONSISTENT;
    offset += next;
  }
  *error_offset = 0;
  return NO_ERROR;
}

// Walks a FEA2LIST in the same way.
APIRET ParseFeaList(const unsigned char* list, std::vector<FeaEntry>* entries,
                    ULONG* error_offset) {
  const ULONG cb_list = ReadUlong(list);
  if (cb_list < kListHeader) return ERROR_EA_LIST_INCONSISTENT;
  ULONG offset = kListHeader;
  while (offset < cb_list) {
    *error_offset = offset;
    if (cb_list - offset < kFeaHeader + 1) return ERROR_EA_LIST_INCONSISTENT;
    const unsigned char* entry = list + offset;
    const ULONG next = ReadUlong(entry);
    const ULONG cb_name = entry[5];
    const ULONG cb_value = ReadUshort(entry + 6);
    const ULONG size = kFeaHeader + cb_name + 1 + cb_value;
    if (size > cb_list - offset) return ERROR_EA_LIST_INCONSISTENT;
    if (entry[kFeaHeader + cb_name] != '\0') return ERROR_EA_LIST_INCONSISTENT;
    entries->push_back({offset,
                        std::string(reinterpret_cast<const char*>(entry + kFeaHeader), cb_name),
                        entry + kFeaHeader + cb_name + 1, static_cast<USHORT>(cb_value)});
    if (next == 0) return CheckListEnd(cb_list, offset + size, error_offset);
    if (next < size || next >= cb_list - offset) return ERROR_EA_LIST_INCONSISTENT;
    offset += next;
  }
  *error_offset = 0;
  return NO_ERROR;
}

// The user attribute names of the file, or an errno value.
int ListUserNames(const std::string& path, std::vector<std::string>* names) {
  std::vector<char> buffer;
  for (;;) {
    ssize_t size = listxattr(path.c_str(), nullptr, 0);
    if (size < 0) return errno;
    buffer.resize(static_cast<size_t>(size) + 1);
    size = listxattr(path.c_str(), buffer.data(), buffer.size());
    if (size < 0) {
      if (errno == ERANGE) continue;  // the list grew in between
      return errno;
    }
    std::string_view all(buffer.data(), static_cast<size_t>(size));
    while (!all.empty()) {
      size_t end = all.find('\0');
      std::string_view one = all.substr(0, end);
      if (one.substr(0, kUserPrefix.size()) == kUserPrefix) {
        names->emplace_back(one.substr(kUserPrefix.size()));
      }
      if (end == std::string_view::npos) break;
      all.remove_prefix(end + 1);
    }
    return 0;
  }
}

// Finds the attribute for `name`: the exact one, else the first that equals
// it apart from case. `found` is left empty when there is none.
int FindAttribute(const std::string& path, const std::string& name, std::string* found) {
  found->clear();
  std::string exact = std::string(kUserPrefix) + name;
  if (getxattr(path.c_str(), exact.c_str(), nullptr, 0) >= 0) {
    *found = exact;
    return 0;
  }
  if (errno != ENODATA) return errno;
  std::vector<std::string> names;
  if (int error = ListUserNames(path, &names)) return error;
  std::sort(names.begin(), names.end());
  for (const std::string& candidate : names) {
    if (EqualNoCase(candidate, name)) {
      *found = std::string(kUserPrefix) + candidate;
      break;
    }
  }
  return 0;
}

// Reads the value of the Linux attribute `linux_name`; a value that went
// away in between reads as absent.
int ReadValue(const std::string& path, const std::string& linux_name,
              std::vector<unsigned char>* value) {
  for (;;) {
    ssize_t size = getxattr(path.c_str(), linux_name.c_str(), nullptr, 0);
    if (size < 0) {
      if (errno == ENODATA) {
        value->clear();
        return 0;
      }
      return errno;
    }
    value->resize(static_cast<size_t>(size) + 1);
    size = getxattr(path.c_str(), linux_name.c_str(), value->data(), value->size());
    if (size < 0) {
      if (errno == ERANGE) continue;  // the value grew in between
      if (errno == ENODATA) {
        value->clear();
        return 0;
      }
      return errno;
    }
    value->resize(static_cast<size_t>(size));
    return 0;
  }
}

// ext4 and others keep a file's attributes in one block and answer ENOSPC
// when a value does not fit there, whatever the space on the disk. With
// room left on the disk that is a value the file system cannot hold, not a
// full disk.
bool HasRoomLeft(const std::string& path) {
  constexpr unsigned long long kRoom = 1 << 20;
  struct statvfs fs;
  return statvfs(path.c_str(), &fs) == 0 &&
         static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize >= kRoom;
}

APIRET CheckRequest(const ResolvedName& file, const EAOP2* request, ULONG size) {
  if (request == nullptr || size < sizeof(EAOP2)) return ERROR_INVALID_PARAMETER;
  if (!file.exists) return ERROR_FILE_NOT_FOUND;
  return NO_ERROR;
}

}  // namespace

APIRET QueryEaList(const ResolvedName& file, EAOP2* request, ULONG size) {
  if (APIRET rc = CheckRequest(file, request, size)) return rc;
  if (request->fpGEA2List == nullptr || request->fpFEA2List == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  auto* out = reinterpret_cast<unsigned char*>(request->fpFEA2List);
  const ULONG room = ReadUlong(out);
  if (room < kListHeader) return ERROR_BUFFER_OVERFLOW;

  std::vector<GeaEntry> wanted;
  ULONG error_offset = 0;
  APIRET rc = ParseGeaList(reinterpret_cast<const unsigned char*>(request->fpGEA2List), &wanted,
                           &error_offset);
  request->oError = error_offset;
  if (rc != NO_ERROR) return rc;

  // Every value is fetched before the list is written, so that a failure
  // leaves the caller's buffer as it was.
  struct Answer {
    std::string name;
    std::vector<unsigned char> value;
  };
  std::vector<Answer> answers;
  for (const GeaEntry& entry : wanted) {
    request->oError = entry.offset;
    if (!ValidEaName(entry.name)) return ERROR_INVALID_EA_NAME;
    std::string linux_name;
    int error = FindAttribute(file.linux_path, entry.name, &linux_name);
    Answer answer{entry.name, {}};
    if (error == 0 && !linux_name.empty()) {
      error = ReadValue(file.linux_path, linux_name, &answer.value);
      answer.name = linux_name.substr(kUserPrefix.size());
    }
    if (IsUnsupported(error)) {
      // The file system keeps no attributes: an empty list.
      WriteUlong(out, kListHeader);
      request->oError = 0;
      return NO_ERROR;
    }
    if (error != 0) return HostCodeFromErrno(error);
    if (answer.value.size() > kMaxValue) return ERROR_EA_LIST_INCONSISTENT;
    answers.push_back(std::move(answer));
  }
  request->oError = 0;

  // Entries start on 4-byte boundaries, as on the original host; the last
  // one carries no padding.
  ULONG needed = kListHeader;
  for (size_t i = 0; i < answers.size(); ++i) {
    ULONG entry = kFeaHeader + static_cast<ULONG>(answers[i].name.size()) + 1 +
                  static_cast<ULONG>(answers[i].value.size());
    if (i + 1 < answers.size()) entry = (entry + 3) & ~3u;
    needed += entry;
  }
  if (needed > room) return ERROR_BUFFER_OVERFLOW;

  ULONG offset = kListHeader;
  for (size_t i = 0; i < answers.size(); ++i) {
    const Answer& answer = answers[i];
    unsigned char* entry = out + offset;
    const ULONG cb_name = static_cast<ULONG>(answer.name.size());
    const ULONG cb_value = static_cast<ULONG>(answer.value.size());
    ULONG entry_size = kFeaHeader + cb_name + 1 + cb_value;
    const bool last = i + 1 == answers.size();
    const ULONG padded = last ? entry_size : (entry_size + 3) & ~3u;
    WriteUlong(entry, last ? 0 : padded);
    entry[4] = 0;  // fEA
    entry[5] = static_cast<unsigned char>(cb_name);
    WriteUshort(entry + 6, static_cast<USHORT>(cb_value));
    std::memcpy(entry + kFeaHeader, answer.name.data(), cb_name);
    entry[kFeaHeader + cb_name] = '\0';
    if (cb_value != 0) {
      std::memcpy(entry + kFeaHeader + cb_name + 1, answer.value.data(), cb_value);
    }
    std::memset(entry + entry_size, 0, padded - entry_size);
    offset += padded;
  }
  WriteUlong(out, needed);
  return NO_ERROR;
}

APIRET WriteEaList(const ResolvedName& file, EAOP2* request, ULONG size) {
  if (APIRET rc = CheckRequest(file, request, size)) return rc;
  if (request->fpFEA2List == nullptr) return ERROR_INVALID_PARAMETER;

  std::vector<FeaEntry> entries;
  ULONG error_offset = 0;
  APIRET rc = ParseFeaList(reinterpret_cast<const unsigned char*>(request->fpFEA2List), &entries,
                           &error_offset);
  request->oError = error_offset;
  if (rc != NO_ERROR) return rc;
  for (const FeaEntry& entry : entries) {
    if (!ValidEaName(entry.name)) {
      request->oError = entry.offset;
      return ERROR_INVALID_EA_NAME;
    }
  }

  for (const FeaEntry& entry : entries) {
    request->oError = entry.offset;
    std::string linux_name;
    int error = FindAttribute(file.linux_path, entry.name, &linux_name);
    if (error == 0) {
      if (entry.value_length == 0) {
        // Removing what is not there succeeds.
        if (!linux_name.empty() && removexattr(file.linux_path.c_str(), linux_name.c_str()) != 0 &&
            errno != ENODATA) {
          error = errno;
        }
      } else {
        if (linux_name.empty()) linux_name = std::string(kUserPrefix) + entry.name;
        if (setxattr(file.linux_path.c_str(), linux_name.c_str(), entry.value, entry.value_length,
                     0) != 0) {
          error = errno;
          if (error == ENOSPC && HasRoomLeft(file.linux_path)) {
            return ERROR_EA_LIST_INCONSISTENT;
          }
        }
      }
    }
    if (IsUnsupported(error)) return ERROR_EAS_NOT_SUPPORTED;
    if (error != 0) return HostCodeFromErrno(error);
  }
  request->oError = 0;
  return NO_ERROR;
}

}  // namespace ktx
