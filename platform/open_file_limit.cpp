/*
 * Raises the process's soft limit on open descriptors at start-up. RaiseOpenFileLimit reads the
 * limits, lifts the soft limit toward the hard one (capped by the kernel's nr_open when needed),
 * and re-reads the limit in force to report it.
 */
#include "platform/open_file_limit.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

namespace Platform {

namespace {

// The kernel refuses a limit above fs.nr_open even when the hard limit is
// "unlimited".
rlim_t KernelCeiling() {
  std::ifstream in("/proc/sys/fs/nr_open");
  unsigned long long value = 0;
  if (in >> value && value > 0) return static_cast<rlim_t>(value);
  return RLIM_INFINITY;
}

}  // namespace

std::int64_t RaiseOpenFileLimit() {
  rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
      // Asking for an unlimited or oversized hard limit fails, so the retry asks for the smaller
      // of the hard limit and nr_open; its result is not checked, because the re-query below
      // reports what took effect.
      raised.rlim_cur = std::min(limit.rlim_max, KernelCeiling());
      if (raised.rlim_cur > limit.rlim_cur) setrlimit(RLIMIT_NOFILE, &raised);
    }
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  }
  return limit.rlim_cur == RLIM_INFINITY ? INT64_MAX : static_cast<std::int64_t>(limit.rlim_cur);
}

}  // namespace Platform
