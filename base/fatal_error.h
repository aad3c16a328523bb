// A numbered failure and the break: the two ways a run ends early.
// Both travel as C++ exceptions from the failing site to the run frame
// (runctl/run_control.cpp), which reports them and ends the run. On the
// way, code that holds something gives it back and throws on (a string
// of the pool, a descriptor, a channel's record); the fast scan carries
// a failure of its writer thread over to the run's thread and raises it
// there; and two places keep one from ending the run: the answer prompt
// asks again after "Out of string space", and the close-all at an end of
// the run reports a channel that fails to close and goes on.
#pragma once
#include <cstdint>

#include "base/messages.h"

namespace logsift {

struct FatalError {
  uint8_t number;     // 1 to 255; selects the message text
  uint16_t line;      // statement line current when the failure arose
  uint32_t address;   // code address: segment in the high half, offset in the low
};

// Thrown by the line start when the operator asked for a break.
struct BreakEnd {};

// Raises the failure at the current statement line. Never returns.
[[noreturn]] void fail(Failure failure);

// The failure at the current statement line, its code address the
// caller's: a failure that arrives as an exception of the system's (memory
// or a thread that cannot be had) rather than through `fail`.
FatalError failureAtCaller(Failure failure);

}  // namespace logsift
