#include <sched.h>
#include <unistd.h>

#include "platform/cpu_count.h"

namespace logsift {

int usableCpuCount() {
  // A mask of the default size covers 1,024 CPUs; a larger machine is
  // asked again with room for more.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 4) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    int got = ::sched_getaffinity(0, size, set) == 0 ? CPU_COUNT_S(size, set) : -1;
    CPU_FREE(set);
    if (got > 0) return got;
    if (got == 0) break;
  }
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace logsift
