// Items: values cut out of a channel's bytes or of a typed line.
#pragma once
#include <cstdint>
#include <span>

#include "textio/text_io.h"
#include "textio/text_string.h"

namespace logsift {

// What `scanItem` finds in a text ending with the end mark (0x00).
struct ScannedItem {
  size_t start = 0;      // index of the item's first character
  size_t length = 0;     // the item's characters
  size_t following = 0;  // index of the character after the item and its blanks
};

ScannedItem scanItem(std::span<const uint8_t> text);

// One string item from the channel made current by selectForItems; an intermediate.
Str readItem(TextIo& io);

// Shows prompt and "? ", lets the operator type one line, and returns
// its one item as an intermediate; asks again after "Redo from start".
Str promptForItems(TextIo& io, Str prompt);

}  // namespace logsift
