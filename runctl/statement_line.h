// The current statement line and the line start on the hot path.
//
// Invariant: `beginLine` with no request pending costs one store and one
// relaxed atomic load; no system call, no lock, no allocation. Requests
// (break, pause, printer echo) are set asynchronously by the keyboard
// watch and taken in `serviceRequests`, outside the hot path.
#pragma once
#include <atomic>
#include <cstdint>

namespace logsift {

enum Request : uint8_t {
  kRequestBreak = 0x01,
  kRequestPause = 0x02,
  kRequestEcho = 0x04,
  kRequestEnd = 0x08,  // SIGTERM, SIGHUP: a break that a pause does not absorb
};

// `current` is the run's thread's; other threads may read it (a failing
// write on the writer thread reports it), hence atomic, used relaxed.
struct LineState {
  std::atomic<uint16_t> current{0};
  std::atomic<uint8_t> pending{0};  // Request bits set by the watch
  // The run stands in a pause, with everything before it written out: an
  // event a test can wait for.
  std::atomic<bool> paused{false};
};

extern LineState g_line;

// Takes the pending requests; throws BreakEnd on a break.
void serviceRequests();

inline void beginLine(uint16_t number) {
  g_line.current.store(number, std::memory_order_relaxed);
  if (g_line.pending.load(std::memory_order_relaxed) != 0) serviceRequests();
}

inline uint16_t currentLine() { return g_line.current.load(std::memory_order_relaxed); }
// The line a failure of what follows is reported at, without taking requests.
inline void setCurrentLine(uint16_t number) { g_line.current.store(number, std::memory_order_relaxed); }

// A subroutine call: the calling line becomes current again on return.
class Gosub {
 public:
  Gosub() : caller_(currentLine()) {}
  ~Gosub() { g_line.current.store(caller_, std::memory_order_relaxed); }
  Gosub(const Gosub&) = delete;
  Gosub& operator=(const Gosub&) = delete;

 private:
  uint16_t caller_;
};

}  // namespace logsift
