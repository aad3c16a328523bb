// A note on standard error before the run: start-up's warnings (the
// arguments ignored, a keyword list whose lines run together, a terminal
// the display does not suit).
#pragma once
#include <string_view>

namespace logsift {

// Writes `text` to `fd` as a wait that a run request ends: a signal that
// comes while standard error takes nothing (a pipe nobody reads, a
// terminal stopped by Ctrl+S) drops the rest of the note, and the run
// takes the request at its first line. False when the note did not go out
// whole. Called on the run's thread, after the run's signals are caught.
bool writeNote(int fd, std::string_view text);

}  // namespace logsift
