#include "platform/run_signals.h"

#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/terminal_posix.h"

namespace logsift {

namespace {

std::atomic<uint8_t>* g_pending = nullptr;
uint8_t g_interruptBit = 0;
uint8_t g_endBit = 0;
std::atomic<int> g_wakeFd{-1};

std::atomic<int> g_modesFd{-1};
termios g_savedModes{};

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[NSIG];

void poke() {
  int fd = g_wakeFd.load();
  if (fd < 0) return;
  int saved = errno;
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  errno = saved;
}

void onRequestSignal(int sig) {
  if (g_pending == nullptr) return;
  g_pending->fetch_or(sig == SIGINT ? g_interruptBit : g_endBit);
  poke();
}

void onWake(int) {}

void onCrash(int sig) {
  int modes = g_modesFd.load();
  if (modes >= 0) ::tcsetattr(modes, TCSANOW, &g_savedModes);
  restoreArmedTerminal();
  // Re-raised while blocked: delivered to the previous handler once this one returns.
  ::sigaction(sig, &g_previous[sig], nullptr);
  ::raise(sig);
}

}  // namespace

void installRunSignals(std::atomic<uint8_t>& pending, uint8_t interruptBit, uint8_t endBit) {
  g_pending = &pending;
  g_interruptBit = interruptBit;
  g_endBit = endBit;
  struct sigaction sa{};
  sa.sa_handler = onRequestSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking read returns so that the request is seen
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  struct sigaction wake{};
  wake.sa_handler = onWake;
  sigemptyset(&wake.sa_mask);
  wake.sa_flags = 0;
  ::sigaction(SIGURG, &wake, nullptr);
}

bool runRequestPending() { return g_pending != nullptr && g_pending->load(std::memory_order_relaxed) != 0; }

void blockRunSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void interruptThread(std::thread::native_handle_type thread) { ::pthread_kill(thread, SIGURG); }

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
