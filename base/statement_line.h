// The current statement line and the line start on the hot path.
//
// Invariant: `beginLine` with no request pending costs one store and one
// relaxed atomic load; no system call, no lock, no allocation (debug
// builds check besides that the line is one of base/statement_lines.h).
// Requests are set asynchronously by the keyboard watch and the signal
// handlers and taken in `serviceRequests` (base/run_requests.h), outside
// the hot path.
#pragma once
#include <atomic>
#include <cassert>
#include <cstdint>
#include <exception>

#include "base/run_requests.h"
#include "base/statement_lines.h"

namespace logsift {

enum Request : uint8_t {
  kRequestBreak = 0x01,
  kRequestPause = 0x02,
  kRequestEcho = 0x04,
  kRequestEnd = 0x08,     // SIGTERM, SIGHUP: a break that a pause does not absorb
  kRequestRedraw = 0x10,  // SIGWINCH, SIGCONT: the terminal to be drawn again
  kRequestStop = 0x20,    // SIGTSTP: hand the terminal back, then stop
};

// `current` is the run's thread's; other threads may read it (a failing
// write on the writer thread reports it), hence atomic, used relaxed.
struct RunState {
  std::atomic<uint16_t> current{0};
  std::atomic<uint8_t> pending{0};  // Request bits set by the watch
  // The run stands in a pause, with everything before it written out: an
  // event a test can wait for.
  std::atomic<bool> paused{false};
};

extern RunState g_run;  // one for the process, defined with the requests (base/run_requests.cpp)

// Whether a request waits to be taken.
inline bool requestPending() { return g_run.pending.load(std::memory_order_relaxed) != 0; }

inline void beginLine(uint16_t number) {
  assert(isStatementLine(number));
  g_run.current.store(number, std::memory_order_relaxed);
  if (requestPending()) serviceRequests();
}

inline uint16_t currentLine() { return g_run.current.load(std::memory_order_relaxed); }
// The line a failure of what follows is reported at, without taking requests.
inline void setCurrentLine(uint16_t number) {
  assert(isStatementLine(number));
  g_run.current.store(number, std::memory_order_relaxed);
}

// Held for the length of a subroutine of numbered lines: the calling line
// becomes current again when the subroutine returns. A failure or a break
// leaves it without returning, so the line it stood in stays current for
// the end of the run.
class CallerLineGuard {
 public:
  CallerLineGuard() : caller_(currentLine()), unwinding_(std::uncaught_exceptions()) {}
  ~CallerLineGuard() {
    if (std::uncaught_exceptions() == unwinding_) g_run.current.store(caller_, std::memory_order_relaxed);
  }
  CallerLineGuard(const CallerLineGuard&) = delete;
  CallerLineGuard& operator=(const CallerLineGuard&) = delete;

 private:
  uint16_t caller_;
  int unwinding_;
};

}  // namespace logsift
