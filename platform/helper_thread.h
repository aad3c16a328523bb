// A thread of the program's own besides the run's thread (a search thread,
// the writer thread). Its creation may fail, under a thread limit or an
// address-space limit: `start` then says so and the caller does with
// fewer threads. Each has a small stack, so that many fit under such a
// limit. Owned and joined by the thread that started it.
#pragma once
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
  // For signalling the thread (interruptThread).
  std::thread::native_handle_type handle() const { return handle_; }

 private:
  static void* enter(void* self);
  std::function<void()> body_;
  std::thread::native_handle_type handle_{};
  bool running_ = false;
};

}  // namespace logsift
