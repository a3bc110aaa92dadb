// WinRegisterObjectClass, WinDeregisterObjectClass and
// WinEnumObjectClasses.
//
// The five built-in classes are the host's own and always come first; a
// registered class is kept in the user profile (application KTX.Classes,
// key the class, value its module) and listed in the order in which it was
// first registered. Class names compare without regard to the case of A-Z:
// registering a name again, in any case, replaces the module of the class
// already there and keeps its place in the list.
#include <cstring>
#include <string>
#include <vector>

#include "host/linux/desktop/classes.h"
#include "host/linux/desktop/desktop_service.h"
#include "host/linux/desktop/module_search.h"
#include "host/linux/desktop/object_kinds.h"
#include "host/linux/desktop/profile_records.h"
#include "host/win.h"

namespace ktx {
namespace {

// A class and its module as a lister hands them back, "CLASS MODULE"
// with its zero byte, fit 500 bytes.
constexpr size_t kLargestClassPair = 500;

struct ClassRecord {
  std::string name;
  std::string module;
};

std::vector<ClassRecord> AllClasses() {
  std::vector<ClassRecord> classes;
  for (const BuiltInClass& builtin : kBuiltInClasses) {
    classes.push_back({builtin.name, kBuiltInModule});
  }
  for (std::string& name : ProfileKeys(kClassesApplication)) {
    std::optional<std::string> module = ProfileValue(kClassesApplication, name);
    if (module) classes.push_back({std::move(name), std::move(*module)});
  }
  return classes;
}

ULONG ListSize(const std::vector<ClassRecord>& classes) {
  size_t size = classes.size() * sizeof(OBJCLASS);
  for (const ClassRecord& record : classes) size += record.name.size() + record.module.size() + 2;
  return size > 0xFFFFFFFFu ? 0 : static_cast<ULONG>(size);
}

// The chain at the start of the buffer, the strings behind the records.
void LayOutChain(const std::vector<ClassRecord>& classes, char* buffer) {
  auto* records = reinterpret_cast<OBJCLASS*>(buffer);
  char* strings = buffer + classes.size() * sizeof(OBJCLASS);
  auto place = [&strings](const std::string& text) {
    std::memcpy(strings, text.c_str(), text.size() + 1);
    char* at = strings;
    strings += text.size() + 1;
    return at;
  };
  for (size_t i = 0; i < classes.size(); ++i) {
    OBJCLASS record;
    record.pNext = i + 1 < classes.size() ? &records[i + 1] : nullptr;
    record.pszClassName = place(classes[i].name);
    record.pszModName = place(classes[i].module);
    std::memcpy(&records[i], &record, sizeof record);
  }
}

}  // namespace

bool IsRegisteredClass(const char* class_name) {
  return FindProfileKey(kClassesApplication, class_name).has_value();
}

}  // namespace ktx

extern "C" BOOL WinRegisterObjectClass(PCSZ pszClassName, PCSZ pszModName) {
  return ktx::DesktopService<BOOL>("WinRegisterObjectClass", 0, [&]() -> BOOL {
    if (pszClassName == nullptr || pszModName == nullptr || *pszClassName == '\0') return 0;
    if (ktx::BuiltInClassKind(pszClassName)) return 0;
    // A class the list could never hand back would break every listing.
    if (std::strlen(pszClassName) + 1 + std::strlen(pszModName) >= ktx::kLargestClassPair) {
      return 0;
    }
    if (!ktx::ModuleExists(pszModName)) return 0;
    std::string key =
        ktx::FindProfileKey(ktx::kClassesApplication, pszClassName).value_or(pszClassName);
    return ktx::WriteProfileValue(ktx::kClassesApplication, key, pszModName) ? 1 : 0;
  });
}

extern "C" BOOL WinDeregisterObjectClass(PCSZ pszClassName) {
  return ktx::DesktopService<BOOL>("WinDeregisterObjectClass", 0, [&]() -> BOOL {
    if (pszClassName == nullptr || ktx::BuiltInClassKind(pszClassName)) return 0;
    std::optional<std::string> key = ktx::FindProfileKey(ktx::kClassesApplication, pszClassName);
    if (!key) return 0;
    return ktx::DeleteProfileKey(ktx::kClassesApplication, *key) ? 1 : 0;
  });
}

extern "C" BOOL WinEnumObjectClasses(POBJCLASS pObjClass, PULONG pulSize) {
  return ktx::DesktopService<BOOL>("WinEnumObjectClasses", 0, [&]() -> BOOL {
    if (pulSize == nullptr) return 0;
    std::vector<ktx::ClassRecord> classes = ktx::AllClasses();
    const ULONG needed = ktx::ListSize(classes);
    if (needed == 0) return 0;
    if (pObjClass == nullptr) {
      *pulSize = needed;
      return 1;
    }
    // A list that grew since the size was asked for does not fit.
    if (*pulSize < needed) return 0;
    ktx::LayOutChain(classes, reinterpret_cast<char*>(pObjClass));
    *pulSize = needed;
    return 1;
  });
}
