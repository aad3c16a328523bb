// Print statements: items of text or number text, with their item ends,
// to the console or to the output channel chosen by `selectOutput`.
#pragma once
#include "textio/text_io.h"
#include "textio/text_string.h"

namespace logsift {

enum class ItemEnd { join, zone, line };

// Makes an open output channel the target of the statement that follows.
void selectOutput(TextIo& io, int channel);
void printText(TextIo& io, Str text, ItemEnd end);
void printNumber(TextIo& io, float value, ItemEnd end);
void clearScreen(TextIo& io);

}  // namespace logsift
