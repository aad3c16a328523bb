// What the terminfo database says of a terminal type: whether it can move
// the cursor, which the display needs. Only the compiled entries are read
// (term(5)); nothing is loaded or run.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace logsift {

enum class CursorMotion {
  Moves,    // the entry has cursor addressing (cup)
  Cannot,   // it has none, or it is a hardcopy terminal (hc)
  Unknown,  // no entry, or one that cannot be read
};

// The directories searched for a terminal's entry, in order: $TERMINFO,
// ~/.terminfo, those of $TERMINFO_DIRS (an empty one standing for the
// system's), then the system's own.
std::vector<std::string> terminfoDirectories();

// The entry of `term` in the first of `directories` that has one, under
// its first letter or that letter's hexadecimal code. A name that could
// reach outside a directory (a slash, a leading dot) has no entry.
CursorMotion cursorMotionOf(std::string_view term, const std::vector<std::string>& directories);

// A compiled entry's own answer, in the legacy or the 32-bit number format.
CursorMotion cursorMotionOfEntry(std::string_view entry);

}  // namespace logsift
