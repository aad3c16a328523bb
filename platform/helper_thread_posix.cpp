#include <pthread.h>

#include "platform/helper_thread.h"
#include "platform/run_signals.h"

namespace logsift {

namespace {

// Enough for the deepest helper (a write through the file channels and the
// console), with room for the sanitizers' own frames.
constexpr size_t kStackBytes = size_t{1} << 20;

}  // namespace

void* HelperThread::enter(void* self) {
  blockRunSignals();
  auto* thread = static_cast<HelperThread*>(self);
  adoptWaitLimit(&thread->waitLimit_);
  thread->body_();
  return nullptr;
}

void HelperThread::wake() {
  if (running_) wakeThread(handle_);
}

bool HelperThread::start(std::function<void()> body) {
  if (running_) return false;
  body_ = std::move(body);
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return false;
  ::pthread_attr_setstacksize(&attr, kStackBytes);
  pthread_t thread{};
  int error = ::pthread_create(&thread, &attr, &HelperThread::enter, this);
  ::pthread_attr_destroy(&attr);
  if (error != 0) return false;
  handle_ = thread;
  running_ = true;
  return true;
}

void HelperThread::join() {
  if (!running_) return;
  ::pthread_join(handle_, nullptr);
  running_ = false;
}

}  // namespace logsift
