// A thread of the program's own besides the run's thread (a search thread,
// the writer thread). Its creation may fail, under a thread limit or an
// address-space limit: `start` then says so and the caller does with
// fewer threads. Each has a small stack, so that many fit under such a
// limit. Owned and joined by the thread that started it, which alone calls
// its members.
#pragma once
#include <atomic>
#include <functional>
#include <thread>

namespace logsift {

class HelperThread {
 public:
  HelperThread() = default;
  ~HelperThread() { join(); }
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  // Runs `body` on a new thread; false when the system refuses one.
  bool start(std::function<void()> body);
  void join();
  bool running() const { return running_; }

  // From now on each wait of the thread (an open, a read or a write made
  // as a wait, platform/run_signals.h) gives up once it has lasted
  // `milliseconds` without its call completing; 0 lifts the limit. The
  // thread sees it when it is woken.
  void limitWaits(int milliseconds) { waitLimit_.store(milliseconds); }
  // Cuts a call the thread waits in short, so that it looks at its limit.
  void wake();

 private:
  static void* enter(void* self);
  std::atomic<int> waitLimit_{0};
  std::function<void()> body_;
  std::thread::native_handle_type handle_{};
  bool running_ = false;
};

}  // namespace logsift
