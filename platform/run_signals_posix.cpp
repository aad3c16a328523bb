#include "platform/run_signals.h"

#include <pthread.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/terminal_posix.h"

namespace logsift {

namespace {

constexpr int kWakeSignal = SIGURG;  // ignored by default: harmless wherever it lands
constexpr int kRequestSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCONT, SIGTSTP};
constexpr long kRewakeNanoseconds = 10'000'000;

std::atomic<std::atomic<uint8_t>*> g_pending{nullptr};
uint8_t g_bits[NSIG] = {};  // the request bit of each request signal
std::atomic<int> g_wakeFd{-1};

// The run's thread and the timer that wakes it again while a request waits.
// Set by installRunSignals on that thread; read by the handlers.
std::atomic<bool> g_runThreadKnown{false};
pthread_t g_runThread{};
std::atomic<bool> g_rewakeReady{false};
timer_t g_rewake{};
pid_t g_rewakeThread = 0;
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// Whether the run's thread is inside a wait (enterWait to leaveWait).
std::atomic<bool> g_runThreadWaits{false};

// The run's thread's wait deadline on the monotonic clock, in nanoseconds; 0: none.
std::atomic<int64_t> g_deadline{0};
static_assert(std::atomic<int64_t>::is_always_lock_free);

// A thread other than the run's: the limit of its waits, in milliseconds,
// which its starter sets (adoptWaitLimit); when the wait in progress first
// saw it (0: not yet, or no wait); whether its last wait gave up for it.
thread_local const std::atomic<int>* t_waitLimit = nullptr;
thread_local int64_t t_limitedSince = 0;
thread_local bool t_ranOut = false;

// Signals that came before installRunSignals, one bit per signal number.
std::atomic<uint32_t> g_early{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

std::atomic<int> g_modesFd{-1};
termios g_savedModes{};

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[NSIG];

bool pending() {
  std::atomic<uint8_t>* bits = g_pending.load();
  return bits != nullptr && bits->load(std::memory_order_relaxed) != 0;
}

void poke() {
  int fd = g_wakeFd.load();
  if (fd < 0) return;
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
}

// clock_gettime is async-signal-safe.
int64_t monotonicNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool isRunThread() { return !g_runThreadKnown.load() || ::pthread_equal(::pthread_self(), g_runThread) != 0; }

// Whether the timer may be armed, so that leaving a wait disarms it.
std::atomic<bool> g_rewakeArmed{false};

// timer_settime is async-signal-safe. Zero disarms the timer.
void armRewake(int64_t nanoseconds) {
  if (!g_rewakeReady.load()) return;
  g_rewakeArmed.store(nanoseconds != 0);
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
  when.it_value.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
  ::timer_settime(g_rewake, 0, &when, nullptr);
}

// The next wake of the run's thread: soon while a request waits and the
// thread is in a wait (this wake may have come just before the call
// began), else at its deadline, if any.
void armNextWake() {
  if (pending() && g_runThreadWaits.load()) {
    armRewake(kRewakeNanoseconds);
    return;
  }
  int64_t deadline = g_deadline.load();
  int64_t left = deadline - monotonicNow();
  armRewake(deadline != 0 && left > 0 ? left : 0);
}

// On another thread the wake only cuts its call short: the thread then
// looks at its limit itself.
void onWake(int) {
  int saved = errno;
  if (isRunThread()) armNextWake();
  errno = saved;
}

uint32_t signalBit(int sig) { return uint32_t{1} << sig; }

// The request bits of the signals that came before installRunSignals.
void takeEarlySignals(std::atomic<uint8_t>& bits) {
  uint32_t early = g_early.exchange(0);
  for (int sig : kRequestSignals)
    if ((early & signalBit(sig)) != 0) bits.fetch_or(g_bits[sig]);
}

void onRequestSignal(int sig) {
  int saved = errno;
  std::atomic<uint8_t>* bits = g_pending.load();
  if (bits == nullptr) {
    g_early.fetch_or(signalBit(sig));
    // installRunSignals may have taken the early signals just now.
    bits = g_pending.load();
    if (bits != nullptr) takeEarlySignals(*bits);
  } else if (g_bits[sig] != 0) {
    bits->fetch_or(g_bits[sig]);
    poke();
    if (isRunThread()) {
      armNextWake();
    } else if (g_runThreadKnown.load()) {
      // A thread that had not yet blocked the signal took it.
      ::pthread_kill(g_runThread, kWakeSignal);
    }
  }
  errno = saved;
}

void onCrash(int sig) {
  int modes = g_modesFd.load();
  if (modes >= 0) ::tcsetattr(modes, TCSANOW, &g_savedModes);
  restoreArmedTerminal();
  // Re-raised while blocked: delivered to the previous handler once this one returns.
  ::sigaction(sig, &g_previous[sig], nullptr);
  ::raise(sig);
}

// A timer that sends the wake signal to the calling thread alone.
void makeRewakeTimer() {
  pid_t self = ::gettid();
  if (g_rewakeReady.load() && g_rewakeThread == self) return;
  g_rewakeReady.store(false);
  if (g_rewakeThread != 0) ::timer_delete(g_rewake);
  g_rewakeThread = 0;
  sigevent ev{};
  ev.sigev_notify = SIGEV_THREAD_ID;
  ev.sigev_signo = kWakeSignal;
  ev._sigev_un._tid = self;  // glibc names no field for SIGEV_THREAD_ID
  if (::timer_create(CLOCK_MONOTONIC, &ev, &g_rewake) != 0) return;  // wakes then rely on the sender
  g_rewakeThread = self;
  g_rewakeReady.store(true);
}

sigset_t runSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kRequestSignals) sigaddset(&set, sig);
  return set;
}

// A hang-up ignored when the program was started (nohup) stays ignored:
// the run is to outlive its terminal.
bool ignoredAtStart(int sig) {
  struct sigaction found{};
  return sig == SIGHUP && ::sigaction(sig, nullptr, &found) == 0 && found.sa_handler == SIG_IGN;
}

// No SA_RESTART: a blocking call returns so that the request is seen.
struct sigaction requestAction() {
  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sa.sa_handler = onRequestSignal;
  return sa;
}

int64_t limitNanoseconds() {
  int ms = t_waitLimit != nullptr ? t_waitLimit->load(std::memory_order_relaxed) : 0;
  return ms > 0 ? static_cast<int64_t>(ms) * 1'000'000 : 0;
}

// On a thread other than the run's: whether the wait in progress has
// outlasted its limit; it counts from the first look after the limit was set.
bool limitRanOut() {
  int64_t limit = limitNanoseconds();
  if (limit == 0) return false;
  int64_t now = monotonicNow();
  if (t_limitedSince == 0) t_limitedSince = now;
  if (now - t_limitedSince < limit) return false;
  t_ranOut = true;
  return true;
}

}  // namespace

void catchRunSignalsEarly() {
  struct sigaction sa = requestAction();
  for (int sig : kRequestSignals)
    if (!ignoredAtStart(sig)) ::sigaction(sig, &sa, nullptr);
  sigset_t set = runSignalSet();
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void installRunSignals(std::atomic<uint8_t>& bits, uint8_t interruptBit, uint8_t endBit, uint8_t redrawBit,
                       uint8_t stopBit) {
  g_bits[SIGINT] = interruptBit;
  g_bits[SIGTERM] = g_bits[SIGHUP] = endBit;
  g_bits[SIGWINCH] = g_bits[SIGCONT] = redrawBit;
  g_bits[SIGTSTP] = stopBit;
  g_pending.store(&bits);
  g_runThreadKnown.store(false);
  g_runThread = ::pthread_self();
  g_runThreadKnown.store(true);
  makeRewakeTimer();

  struct sigaction sa = requestAction();
  sa.sa_handler = onWake;
  ::sigaction(kWakeSignal, &sa, nullptr);
  sa.sa_handler = onRequestSignal;
  for (int sig : kRequestSignals) {
    if (ignoredAtStart(sig)) continue;
    if (g_bits[sig] != 0) {
      ::sigaction(sig, &sa, nullptr);
      continue;
    }
    // A signal without a request takes its default course, also when it
    // was caught from the start.
    struct sigaction found{};
    if (::sigaction(sig, nullptr, &found) == 0 && found.sa_handler == onRequestSignal) {
      found.sa_handler = SIG_DFL;
      ::sigaction(sig, &found, nullptr);
    }
  }
  takeEarlySignals(bits);

  sigset_t set = runSignalSet();
  sigaddset(&set, kWakeSignal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void stopProcess() {
  struct sigaction stop{}, ours{};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, &ours);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGTSTP);  // delivered at once: the process stops here
  ::sigaction(SIGTSTP, &ours, nullptr);
}

bool runRequestPending() { return pending(); }

void blockRunSignals() {
  sigset_t set = runSignalSet();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool onRunThread() { return isRunThread(); }

void wakeRunThread() {
  if (g_runThreadKnown.load()) ::pthread_kill(g_runThread, kWakeSignal);
}

void wakeThread(std::thread::native_handle_type thread) { ::pthread_kill(thread, kWakeSignal); }

void adoptWaitLimit(const std::atomic<int>* milliseconds) { t_waitLimit = milliseconds; }

bool waitInterrupted() {
  if (!isRunThread()) return t_ranOut || (t_limitedSince != 0 && limitRanOut());
  return pending() || waitRanOut();
}

bool waitRanOut() {
  if (!isRunThread()) return t_ranOut;
  int64_t deadline = g_deadline.load();
  return deadline != 0 && monotonicNow() >= deadline;
}

void setWaitDeadline(int milliseconds) {
  if (!isRunThread()) return;
  g_deadline.store(monotonicNow() + static_cast<int64_t>(milliseconds) * 1'000'000);
  armNextWake();
}

void clearWaitDeadline() {
  if (!isRunThread()) return;
  g_deadline.store(0);
  armNextWake();
}

void requestsTaken() { armNextWake(); }

bool enterWait() {
  if (!isRunThread()) return !limitRanOut();
  g_runThreadWaits.store(true);
  int64_t deadline = g_deadline.load();
  if (deadline != 0 && monotonicNow() >= deadline) {
    g_runThreadWaits.store(false);
    return false;
  }
  // A request that came before the mark was set: the call is tried, and
  // a wait in it ends soon.
  if (pending()) armNextWake();
  return true;
}

void leaveWait() {
  if (!isRunThread()) return;
  g_runThreadWaits.store(false);
  // Out of its wait the thread needs no wake for a request, only for its deadline.
  if (g_rewakeArmed.load()) armNextWake();
}

void beginWait() {
  if (isRunThread()) return;
  t_limitedSince = 0;
  t_ranOut = false;
}

// Whether it gave up stays for the caller to ask (waitRanOut).
void endWait() {
  if (!isRunThread()) t_limitedSince = 0;
}

void setSignalWakeFd(int fd) { g_wakeFd.store(fd); }

void installCrashGuard() {
  struct sigaction sa{};
  sa.sa_handler = onCrash;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_ONSTACK;
  for (int sig : kCrashSignals) {
    struct sigaction previous{};
    ::sigaction(sig, &sa, &previous);
    // A later run in the same process keeps the course the signal had
    // before the first; the guard as its own previous handler would
    // re-raise the signal for ever.
    if (previous.sa_handler != onCrash) g_previous[sig] = previous;
  }
}

void guardTerminalModes(int fd, const termios* saved) {
  if (saved == nullptr) {
    g_modesFd.store(-1);
    return;
  }
  g_savedModes = *saved;
  g_modesFd.store(fd);
}

}  // namespace logsift
