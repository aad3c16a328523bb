// The signals of a run: the operator's interrupt and the system's requests
// to stop become run requests; a crash puts the terminal back first.
//
// Threads. The run's thread is the one that called installRunSignals: it
// alone receives SIGINT, SIGTERM and SIGHUP (every other thread the program
// starts calls blockRunSignals first) and alone acts on run requests. A
// wait in any thread can be cut short by the wake signal (SIGURG), which is
// never blocked and whose handler only marks what it found; the call then
// returns EINTR, and the caller asks waitInterrupted whether to give up.
// The run's thread gives up for a request or at its deadline; another
// thread once its wait has outlasted the limit its starter set for it.
#pragma once
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>

struct termios;

namespace logsift {

// SIGINT sets `interruptBit` (the break key), SIGTERM and SIGHUP set
// `endBit` (a break that nothing holds up), SIGWINCH and SIGCONT set
// `redrawBit` and SIGTSTP `stopBit` in `pending` (a bit of 0: the signal
// keeps its default course). The handlers only set the bit, poke the wake
// descriptor, if any, and wake the run's thread. Installed without
// SA_RESTART and unblocked in the calling thread, which becomes the run's
// thread; a request that arrived before (a signal the program was started
// with blocked) stays pending. Installing again keeps what is pending.
void installRunSignals(std::atomic<uint8_t>& pending, uint8_t interruptBit, uint8_t endBit, uint8_t redrawBit = 0,
                       uint8_t stopBit = 0);

// The first thing the program does, before any initialiser of a library or
// of its own: the request signals are caught and unblocked from here on,
// and one that comes before installRunSignals is kept and becomes its
// request then. Before this point a signal takes the course the process
// was started with.
void catchRunSignalsEarly();

// Stops the process as SIGTSTP would have, and returns once it is
// continued (at once when its process group is orphaned). Called by the
// run's thread after it has handed the terminal back.
void stopProcess();

// Whether any run request bit is set. Async-signal-safe, lock-free.
bool runRequestPending();

// First thing in every thread the program starts other than the run's own:
// process signals then reach the run's thread.
void blockRunSignals();

// Whether the calling thread is the run's (true before any run has begun).
bool onRunThread();

// Sends the wake signal to the run's thread, so that a blocked open, read
// or write there returns and the request just posted is seen. A wake that
// lands just before such a call begins is not lost: while the run's thread
// is inside a wait (enterWait) with a request pending, it is woken again
// every 10 ms.
void wakeRunThread();

// Sends the wake signal to another thread: a wait it is in returns from
// its call and asks waitInterrupted whether to give up; with no limit run
// out it waits on. A wake that lands just before a call begins is lost, so
// a caller that needs the thread out of its wait wakes it again now and
// then until the thread has answered.
void wakeThread(std::thread::native_handle_type thread);

// Called by a thread other than the run's as it starts: from then on each
// of its waits gives up once it has lasted `*milliseconds` (while that is
// above 0) without its call completing, counted from when the wait first
// saw the limit, and found so when the thread is woken (wakeThread) after
// that. Its starter sets the limit when the run is ending.
void adoptWaitLimit(const std::atomic<int>* milliseconds);

// Whether a wait of the calling thread that a signal cut short should give
// up instead of waiting on: on the run's thread, a run request is pending
// or its wait deadline has passed; on any other thread, its wait has
// outlasted its limit.
bool waitInterrupted();

// Whether the calling thread's last wait gave up because its time ran out
// (its deadline, or its limit), not for a request.
bool waitRanOut();

// A deadline for the waits of the run's thread, `milliseconds` from now:
// the thread is woken then, and its waits give up from then on, until
// clearWaitDeadline. Called on the run's thread; another thread's waits
// have their limit instead (adoptWaitLimit).
void setWaitDeadline(int milliseconds);
void clearWaitDeadline();

// The run's thread took its requests: no further wake-ups for them.
void requestsTaken();

// Brackets a blocking system call of the calling thread. On the run's
// thread the call is always tried (what does not wait is done), and a wait
// in it ends soon when a request is pending, however close before the call
// the request came; enterWait is false, and the call is not to be made,
// only when the thread's wait deadline has passed or, on another thread,
// when its wait has outlasted its limit.
bool enterWait();
void leaveWait();

// One wait, however often its call is made again: another thread's limit
// counts from its beginning.
void beginWait();
void endWait();

// Makes `call`, a system call that returns -1 and sets errno on failure,
// as a wait that gives up: -1 with EINTR when waitInterrupted, while an
// EINTR for another reason is made again.
template <class Call>
long waitInterruptibly(Call call) {
  struct Wait {
    Wait() { beginWait(); }
    ~Wait() { endWait(); }
  } wait;
  for (;;) {
    if (!enterWait()) {
      errno = EINTR;
      return -1;
    }
    long result = static_cast<long>(call());
    int error = errno;
    leaveWait();
    errno = error;
    if (result >= 0 || error != EINTR || waitInterrupted()) return result;
  }
}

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
