// The text input and output of one run: the pool, the console, the
// channels, the keyboard and the clock, each existing once.
#pragma once

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "textio/console_out.h"
#include "textio/channel_table.h"
#include "textio/string_pool.h"

namespace logsift {

struct TextIo {
  StringPool& pool;
  ConsoleOut& console;
  ChannelTable& channels;
  Keyboard& keyboard;
  Clock& clock;
};

}  // namespace logsift
