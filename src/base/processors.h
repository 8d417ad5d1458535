#ifndef VORLEN_BASE_PROCESSORS_H_
#define VORLEN_BASE_PROCESSORS_H_

// How many processors the process may run on, for the work that the
// reader spreads over threads.

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace vorlen {

// The processors this process may run on (its affinity mask where the
// system has one, so that taskset is heeded).
inline unsigned processors() {
#if defined(__linux__)
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  }
#endif
  return std::thread::hardware_concurrency();
}

}  // namespace vorlen

#endif  // VORLEN_BASE_PROCESSORS_H_
