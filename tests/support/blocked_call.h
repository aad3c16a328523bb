// Telling that a thread sleeps inside a system call, as the kernel reports
// it in /proc: the event a test waits for before it interrupts the wait.
#pragma once
#include <chrono>
#include <string_view>

#include "support/patience.h"

namespace logsift::testing {

// The calling thread's id, as /proc names it.
int threadId();

// Any thread of the process, for waitUntilInCall; any but its first (the
// program's own threads beside the run's).
inline constexpr int kAnyThread = 0;
inline constexpr int kAnyOtherThread = -1;

// Waits until thread `tid` of process `pid` (or any of its threads) sleeps
// inside system call `number` (SYS_read, SYS_write, SYS_openat, ...) and,
// when `descriptor` is given, the call's first argument is a descriptor
// whose target ends with it (a path, or "pipe:" for a pipe); false when
// that does not happen within `timeout` or the process has gone.
bool waitUntilInCall(int pid, int tid, long number, std::string_view descriptor = {},
                     std::chrono::milliseconds timeout = kPatience);

}  // namespace logsift::testing
