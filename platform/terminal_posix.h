// What start-up asks of the terminal on standard output, and the sequence
// that puts it back at every end of the run (their escape sequences are in
// platform/terminal_sequences.h).
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace logsift {

struct TerminalSize {
  int rows = 0;  // 0: the terminal cannot tell
  int columns = 0;
};

struct CursorPosition {
  int row = 1;
  int column = 1;
};

TerminalSize terminalSize(int fd);

// Asks the terminal on `outFd` where its cursor stands. The answer is read
// from the same terminal (through `outFd`, `inFd` or the controlling
// terminal), in raw mode for the moment of the question only. No answer
// within `timeout`, no way to read the terminal, or keys already typed
// ahead (which the question would swallow): nullopt.
std::optional<CursorPosition> queryCursorPosition(int outFd, int inFd, std::chrono::milliseconds timeout);

// The first cursor position report in `bytes`, if there is a whole one.
std::optional<CursorPosition> parseCursorReport(std::string_view bytes);

// The one line written to standard error before a run on a terminal
// narrower than the display; empty when the terminal is wide enough.
std::string narrowTerminalWarning(int terminalColumns, int displayColumns);

// The one line written to standard error before a run on a terminal that
// cannot move the cursor: `term` (TERM's value, null when unset) is
// "dumb", or names a terminfo entry without cursor addressing. Empty for
// any other terminal, one that terminfo does not know among them.
std::string dumbTerminalWarning(const char* term, const std::vector<std::string>& terminfoDirectories);
// The same for the terminal that this process's TERM names.
std::string dumbTerminalWarning();

// Writes all of `bytes` to `fd`, retrying after signals; false when the
// descriptor refuses them. Async-signal-safe.
bool writeAllBytes(int fd, std::string_view bytes) noexcept;

// Scroll region reset, cursor shown in the terminal's own shape,
// attributes reset; the cursor stays where the run left it.
std::string_view terminalRestoreSequence() noexcept;

// Writes the restore sequence to `fd`. Async-signal-safe.
void writeTerminalRestore(int fd) noexcept;

// The terminal that the display draws on, for restoreArmedTerminal.
void armTerminalRestore(int fd) noexcept;
void disarmTerminalRestore() noexcept;
// Writes the restore sequence to the armed terminal, if any, and disarms
// it. Async-signal-safe: for the crash-signal handlers and every end.
void restoreArmedTerminal() noexcept;

}  // namespace logsift
