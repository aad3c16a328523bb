// The signals of a run: the operator's interrupt and the system's requests
// to stop become run requests; a crash puts the terminal back first.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

struct termios;

namespace logsift {

// SIGINT sets `interruptBit` (the break key), SIGTERM and SIGHUP set
// `endBit` (a break that nothing holds up) in `pending`. The handlers only
// set the bit and poke the wake descriptor, if any.
void installRunSignals(std::atomic<uint8_t>& pending, uint8_t interruptBit, uint8_t endBit);

// Whether any run request bit is set. Async-signal-safe, lock-free.
bool runRequestPending();

// First thing in every thread the program starts other than the run's own:
// process signals then reach the run's thread.
void blockRunSignals();

// Sends the wake signal (SIGURG, whose handler does nothing and which no
// thread blocks) to a thread, so that a blocking call there returns EINTR.
void interruptThread(std::thread::native_handle_type thread);

// A descriptor the signal handlers write one byte to after setting a
// request, so that a thread waiting for keys wakes up; -1 for none.
void setSignalWakeFd(int fd);

// SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT: before the process dies the
// armed display gets its restore sequence and the terminal modes saved by
// guardTerminalModes are put back. The signal then takes its previous
// course (the default, or a sanitizer's report).
void installCrashGuard();

// Remembers the modes a crash must put back on terminal `fd`; a null
// `saved` forgets them (after the run restored them itself).
void guardTerminalModes(int fd, const termios* saved);

}  // namespace logsift
