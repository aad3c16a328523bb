// Telling that a thread waits inside a system call, as the kernel reports
// it in /proc: the event a test waits for before it interrupts the wait.
#pragma once
#include <chrono>

namespace logsift::testing {

// The calling thread's id, as /proc names it.
int threadId();

// Waits until thread `tid` of process `pid` is inside system call `number`
// (SYS_read, SYS_write, SYS_openat, ...); false when it is not within
// `timeout` or the process has gone.
bool waitUntilInCall(int pid, int tid, long number,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace logsift::testing
