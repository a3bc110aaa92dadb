/*
 * Builds two profiles once through the profile service, keeps their bytes in memory and writes
 * those bytes out for each copy. MakeSampleProfiles points the two KTX settings at its own files
 * while it writes, then puts the old settings back. CopySampleProfiles takes what SampleBytes
 * holds, so it must come after MakeSampleProfiles.
 */
#include "support/sample_profiles.h"

#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/win.h"

namespace tavin_test {
namespace {

struct Entry {
  HINI profile;
  const char* app;
  const char* key;
  std::string value;
};

// Element 0 is the user profile, element 1 the system one. The array is never deleted, so it stays
// valid even while static objects are destroyed.
std::string& SampleBytes(bool user) {
  static std::string* bytes = new std::string[2];
  return bytes[user ? 0 : 1];
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Folds the write-ahead log into the file, so that the file alone is the
// whole profile.
void Checkpoint(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  }
  // A failed open can still hand back a handle that needs closing, and closing a null one does
  // nothing, so this runs in either case.
  sqlite3_close(db);
}

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void Restore(const char* name, const std::string& value) {
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
}

}  // namespace

void MakeSampleProfiles(const std::string& dir, const std::string& folder) {
  const std::string user = dir + "/SAMPLE-USER.INI";
  const std::string system = dir + "/SAMPLE-SYSTEM.INI";
  std::string old_user = Setting("KTX_USER_INI");
  std::string old_system = Setting("KTX_SYSTEM_INI");
  setenv("KTX_USER_INI", user.c_str(), 1);
  setenv("KTX_SYSTEM_INI", system.c_str(), 1);
  const Entry entries[] = {
      {HINI_USERPROFILE, "App", "Key", "value"},
      {HINI_USERPROFILE, "App", "Binary", std::string("\0\1\xff", 3)},
      {HINI_USERPROFILE, "App", "Long", std::string(300, 'L')},
      {HINI_USERPROFILE, "Other", "K", "v"},
      {HINI_USERPROFILE, "KTX.Objects", "<SAMPLE_FOLDER>", folder},
      {HINI_USERPROFILE, "KTX.Classes", "SampleClass", "TAVINLIB"},
      {HINI_SYSTEMPROFILE, "App", "SysKey", "system value"},
      {HINI_SYSTEMPROFILE, "System", "Only", "here"},
  };
  for (const Entry& e : entries) {
    // The size is passed explicitly because values may hold zero bytes: Binary is three bytes long
    // and starts with one.
    PrfWriteProfileData(e.profile, e.app, e.key, const_cast<char*>(e.value.data()),
                        static_cast<ULONG>(e.value.size()));
  }
  // Has to come between the writes and ReadAll, which reads the main file alone and would miss
  // whatever was still in the log.
  Checkpoint(user);
  Checkpoint(system);
  SampleBytes(true) = ReadAll(user);
  SampleBytes(false) = ReadAll(system);
  Restore("KTX_USER_INI", old_user);
  Restore("KTX_SYSTEM_INI", old_system);
}

void CopySampleProfiles(const std::string& user, const std::string& system) {
  for (bool is_user : {true, false}) {
    std::ofstream out(is_user ? user : system, std::ios::binary | std::ios::trunc);
    // The stream closes at the end of each pass, so both files are complete before the query
    // below.
    out << SampleBytes(is_user);
  }
  ULONG length = 0;
  PrfQueryProfileData(HINI_PROFILE, "App", "Key", nullptr, &length);
}

}  // namespace tavin_test
