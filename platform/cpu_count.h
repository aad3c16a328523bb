// How many CPUs this process may run on: the CPUs of its affinity mask,
// which `taskset` and cgroup cpusets narrow, not the machine's core count.
#pragma once

namespace logsift {

// At least 1.
int usableCpuCount();

}  // namespace logsift
