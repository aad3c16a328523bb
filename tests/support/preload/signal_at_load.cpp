// Preloaded into the real binary (LD_PRELOAD) by the tests of signals that
// come while the program starts: its initialiser sends the process the
// signal named by LOGSIFT_SIGNAL_AT_LOAD. The dynamic loader runs it after
// the program's .preinit_array and before the program's own static
// constructors and main: a defined moment inside the start, with no
// waiting and no guessing. Built without sanitizers, so that it needs no
// runtime of its own.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

__attribute__((constructor)) void signalAtLoad() {
  const char* number = ::getenv("LOGSIFT_SIGNAL_AT_LOAD");
  if (number != nullptr) ::kill(::getpid(), ::atoi(number));
}

}  // namespace
