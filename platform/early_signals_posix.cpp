// The program's first code: an entry of the executable's .preinit_array,
// which the dynamic loader runs before the initialisers of every library
// and before the program's own static constructors. From here on a SIGINT,
// SIGTERM or SIGHUP that comes while the process is still starting is a
// request that line 1 takes, never the death of the process.
//
// Linked into the program alone, not into the library the tests link, so
// that a test process keeps the signals it was started with.
#include "platform/run_signals.h"

namespace {

void catchAtStart(int, char**, char**) { logsift::catchRunSignalsEarly(); }

}  // namespace

__attribute__((section(".preinit_array"), used)) static void (*const kCatchAtStart)(int, char**, char**) =
    catchAtStart;
