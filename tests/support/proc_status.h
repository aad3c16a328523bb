// What /proc tells of a process the test started: a thread's state, what
// each thread does, a number from its status file, one from its io counters.
#pragma once
#include <string>
#include <string_view>

namespace logsift::testing {

// The state letter of thread `tid` of process `pid` ('S' sleeping, 'Z' a
// zombie, ...), '?' when it has gone.
char threadState(int pid, int tid);

// Each thread of process `pid` with its name, state and the system call
// it is in ("running" when none), one a line: for the message of a test
// that waited in vain.
std::string threadsOf(int pid);

// The number after `field` ("VmHWM:", "Threads:", ...) in the process's
// status file; -1 when the field or the process is not there.
long statusNumber(int pid, std::string_view field);
// The same from the process's io file ("rchar:", the bytes its reads
// delivered, ...).
long ioNumber(int pid, std::string_view field);

// The same of the process's input and output counts ("syscr:", the read
// calls of all its threads, ...), which a process that has ended keeps
// until it is reaped.
long ioNumber(int pid, std::string_view field);

// Waits until the child `pid` has ended, and leaves it to be reaped.
void waitUntilEnded(int pid);

}  // namespace logsift::testing
