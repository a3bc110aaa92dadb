// DosQuerySysInfo: the host's version is the running Linux kernel's, the
// major number times ten and the minor number, so kernel 6.18 reads as
// 60 and 18 and SysKTXVer shows it as 6.18. The count of processors is
// the process's affinity, the cores it may run on.
//
// Tests inject the kernel's major and minor numbers under the service's
// name ({6, 18}) instead of the figures uname reports.
#include <sched.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>

#include "host/dos.h"
#include "host/linux/core/fault.h"
#include "host/linux/core/injected_values.h"

namespace {

struct KernelVersion {
  ULONG major = 0;
  ULONG minor = 0;
};

// "6.18.44-generic" gives 6 and 18; a part that is not there reads as 0.
KernelVersion ParseRelease(const char* release) {
  KernelVersion version;
  char* end = nullptr;
  version.major = static_cast<ULONG>(std::strtoul(release, &end, 10));
  if (end != nullptr && *end == '.') {
    version.minor = static_cast<ULONG>(std::strtoul(end + 1, nullptr, 10));
  }
  return version;
}

KernelVersion RunningKernel() {
  if (auto injected = ktx::InjectedValues("DosQuerySysInfo")) {
    KernelVersion version;
    if (injected->size() > 0) version.major = static_cast<ULONG>((*injected)[0]);
    if (injected->size() > 1) version.minor = static_cast<ULONG>((*injected)[1]);
    return version;
  }
  struct utsname names {};
  if (uname(&names) != 0) return KernelVersion{};
  return ParseRelease(names.release);
}

// The processors of the process's affinity mask: the cores its threads may
// run on, fewer than the machine's under taskset or a container's limits.
ULONG ProcessorsToRunOn() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<ULONG>(count) : 1;
}

}  // namespace

extern "C" APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, PVOID pBuf, ULONG cbBuf) {
  if (auto code = ktx::TakeFault("DosQuerySysInfo")) return *code;
  if (pBuf != nullptr && iStart == QSV_NUMPROCESSORS && iLast == QSV_NUMPROCESSORS) {
    if (cbBuf < sizeof(ULONG)) return ERROR_BUFFER_OVERFLOW;
    const ULONG value = ProcessorsToRunOn();
    std::memcpy(pBuf, &value, sizeof value);
    return NO_ERROR;
  }
  if (pBuf == nullptr || iStart > iLast || iStart < QSV_VERSION_MAJOR ||
      iLast > QSV_VERSION_MINOR) {
    return ERROR_INVALID_PARAMETER;
  }
  if (cbBuf < (iLast - iStart + 1) * sizeof(ULONG)) return ERROR_BUFFER_OVERFLOW;
  const KernelVersion kernel = RunningKernel();
  // The caller's buffer need not be aligned.
  auto* out = static_cast<unsigned char*>(pBuf);
  for (ULONG item = iStart; item <= iLast; ++item) {
    const ULONG value = item == QSV_VERSION_MAJOR ? kernel.major * 10 : kernel.minor;
    std::memcpy(out, &value, sizeof value);
    out += sizeof value;
  }
  return NO_ERROR;
}
