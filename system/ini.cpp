// SysIni: reads, writes and deletes profile entries, and lists the
// application names of a profile or the key names of one application.
#include <cstring>

#include "frame/brackets.h"
#include "frame/call.h"
#include "frame/functions.h"
#include "frame/host_block.h"
#include "frame/stem.h"
#include "frame/text.h"
#include "host/dos.h"
#include "host/win.h"

namespace tavin {
namespace {

constexpr ULONG kQueryBufferSize = 0xFFFF;
constexpr size_t kIniStemBuffer = 512;
constexpr ULONG kProfileNameBuffer = 256;

enum class IniForm { kListApplications, kListKeys, kRead, kDeleteApplication, kDeleteKey, kWrite };

bool IsKeyword(const char* text, const char* keyword) { return CompareNoCase(text, keyword) == 0; }

// A profile named by a text that is no keyword.
HINI OpenNamedProfile(HAB hab, const char* name) {
  char user_name[kProfileNameBuffer];
  char system_name[kProfileNameBuffer];
  PRFPROFILE names = {kProfileNameBuffer, user_name, kProfileNameBuffer, system_name};
  if (PrfQueryProfile(hab, &names)) {
    if (CompareNoCase(name, user_name) == 0) return HINI_USERPROFILE;
    if (CompareNoCase(name, system_name) == 0) return HINI_SYSTEMPROFILE;
  }
  return PrfOpenProfile(hab, name);
}

// The handle for the first argument: a predefined profile for the three
// keywords (tested in this order) and for the full file names of the user
// and the system profile, else the profile opened under that name. False
// when that cannot be opened; only PrfOpenProfile's answer is tested, as
// HINI_PROFILE is 0 as well.
bool SelectProfile(HAB hab, const char* name, HINI* hini) {
  if (IsKeyword(name, "BOTH")) {
    *hini = HINI_PROFILE;
    return true;
  }
  if (IsKeyword(name, "USER")) {
    *hini = HINI_USERPROFILE;
    return true;
  }
  if (IsKeyword(name, "SYSTEM")) {
    *hini = HINI_SYSTEMPROFILE;
    return true;
  }
  *hini = OpenNamedProfile(hab, name);
  return *hini != 0;
}

// Which form the arguments ask for; false for an incorrect call.
bool ChooseForm(Call& call, const char* app, const char* key, IniForm* form) {
  if (IsKeyword(app, "ALL:")) {
    if (call.Count() != 3) {
      return Refuse("listing the applications (ALL:) takes 3 arguments, not %u", call.Count());
    }
    *form = IniForm::kListApplications;
    return true;
  }
  if (IsKeyword(key, "ALL:")) {
    if (call.Count() != 4) {
      return Refuse("listing an application's keys (ALL:) takes 4 arguments, not %u", call.Count());
    }
    *form = IniForm::kListKeys;
    return true;
  }
  // Two arguments are refused rather than taken as a deletion: removing a
  // whole application takes the explicit DELETE: of the other forms.
  if (call.Count() == 2) {
    return Refuse("the application alone is no request: name a key, ALL: or DELETE:");
  }
  if (call.Count() == 3) {
    *form = IsKeyword(key, "DELETE:") ? IniForm::kDeleteApplication : IniForm::kRead;
    return true;
  }
  if (*key == '\0' || IsKeyword(key, "DELETE:")) {
    *form = IniForm::kDeleteApplication;
  } else if (call.Length(4) == 0 || (call.Length(4) == 7 && IsKeyword(call.Text(4), "DELETE:"))) {
    *form = IniForm::kDeleteKey;
  } else {
    *form = IniForm::kWrite;
  }
  return true;
}

enum class QueryOutcome { kDelivered, kRefused, kNoMemory };

// Reads the value into the result, or the name list into `query` (kept
// for the stem); "ERROR:" when the service refuses, "2" when a buffer
// cannot be allocated.
//
// This library's own rule for long lists: a name list that does not fit
// the 65535-byte query buffer is asked for once more, in a buffer of
// exactly the size the profile service reports for it, so that every name
// of a large application is listed (the service refuses names it could
// not stage, so no single name makes a list unreadable).
QueryOutcome QueryRoad(Call& call, HINI hini, IniForm form, const char* app, const char* key,
                       HostBlock& query, ULONG* delivered) {
  bool listing = form != IniForm::kRead;
  const char* app_asked = form == IniForm::kListApplications ? nullptr : app;
  const char* key_asked = listing ? nullptr : key;
  bool done = PrfQueryProfileData(hini, app_asked, key_asked, query.Bytes(), delivered);
  if (!done && listing && *delivered > kQueryBufferSize) {
    query.Free();
    if (!query.Allocate(*delivered)) {
      call.ResultText("2");
      return QueryOutcome::kNoMemory;
    }
    done = PrfQueryProfileData(hini, app_asked, key_asked, query.Bytes(), delivered);
  }
  if (!done) {
    call.ResultText("ERROR:");
    query.Free();
    return QueryOutcome::kRefused;
  }
  if (!listing) {
    call.ResultLong(query.Bytes(), *delivered);
    query.Free();
  }
  return QueryOutcome::kDelivered;
}

// Writes or deletes; the result stays empty on success.
void WriteRoad(Call& call, HINI hini, IniForm form, const char* app, const char* key) {
  BOOL done;
  if (form == IniForm::kDeleteApplication) {
    done = PrfWriteProfileData(hini, app, nullptr, nullptr, 0);
  } else if (form == IniForm::kDeleteKey) {
    done = PrfWriteProfileData(hini, app, key, nullptr, 0);
  } else {
    // The value goes by its length: any bytes, zero bytes included.
    done = PrfWriteProfileData(hini, app, key, const_cast<char*>(call.Text(4)), call.Length(4));
  }
  if (!done) call.ResultText("ERROR:");
}

// Sets STEM.1 ... STEM.n from the name list in `list` (`size` bytes
// delivered) and STEM.0 to n; a failed query (`list` null) sets STEM.0 to
// 0. Names are set whole, whatever their length. False when the pool
// refused a name.
bool ListIntoStem(StemOutput& stem, const char* list, ULONG size) {
  ULONG place = 0;
  while (list != nullptr && place < size && list[place] != '\0') {
    const void* end = std::memchr(list + place, '\0', size - place);
    ULONG length = end == nullptr
                       ? size - place
                       : static_cast<ULONG>(static_cast<const char*>(end) - (list + place));
    if (!SetStemItem(stem, list + place, length, true)) return false;
    place += length + 1;
  }
  return SetStemCount(stem);
}

}  // namespace

ULONG SysIni(Call& call) {
  call.ResultEmpty();
  if (!call.Require(2, "the application")) return CALL_INCORRECT;
  const char* selector = call.Given(1) && call.NonEmpty(1) ? call.Text(1) : "USER";
  const char* app = call.Text(2);
  const char* key = call.Count() >= 3 ? call.Text(3) : "";
  IniForm form = IniForm::kRead;  // set by ChooseForm when it answers true
  if (!ChooseForm(call, app, key, &form)) return CALL_INCORRECT;

  bool listing = form == IniForm::kListApplications || form == IniForm::kListKeys;
  StemOutput stem;
  if (listing) {
    ULONG position = form == IniForm::kListApplications ? 3 : 4;
    if (!PrepareStem(stem, call.Text(position), call.Length(position), kIniStemBuffer)) {
      return CALL_INCORRECT;
    }
  }

  HostBlock query;
  ULONG delivered = kQueryBufferSize;
  QueryOutcome outcome = QueryOutcome::kRefused;
  {
    AnchorBlockScope anchor;
    HINI hini;
    if (!SelectProfile(anchor.Handle(), selector, &hini)) {
      call.ResultText("ERROR:");
      return CALL_VALID;
    }

    if (listing || form == IniForm::kRead) {
      if (!query.Allocate(kQueryBufferSize)) {
        PrfCloseProfile(hini);
        call.ResultText("2");
        return CALL_VALID;
      }
      outcome = QueryRoad(call, hini, form, app, key, query, &delivered);
    } else {
      WriteRoad(call, hini, form, app, key);
    }
    PrfCloseProfile(hini);
  }
  if (!listing || outcome == QueryOutcome::kNoMemory) return CALL_VALID;

  // The profile is closed and the anchor block given back before the
  // variables are set.
  bool delivered_list = outcome == QueryOutcome::kDelivered;
  bool set = ListIntoStem(stem, delivered_list ? query.Bytes() : nullptr, delivered);
  query.Free();
  return set ? CALL_VALID : CALL_INCORRECT;
}

}  // namespace tavin
