// promptForItems and the item reader where the string pool runs short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fatal_error.h"
#include "rig/text_io_rig.h"
#include "textio/item_input.h"

namespace logsift::testing {
namespace {

// Fills the pool with variables until exactly `left` bytes of room remain.
void leaveRoom(StringPool& pool, int left) {
  std::vector<uint8_t> chunk(30000, 'f');
  while (pool.freeRoom() - left > roomFor(30000)) {
    StrVar v = newVariable(pool);
    assign(pool, v, makeTemp(pool, chunk));
  }
  int room = pool.freeRoom() - left;  // even: every piece is
  ASSERT_GE(room, 4);
  StrVar v = newVariable(pool);
  assign(pool, v, makeTemp(pool, std::vector<uint8_t>(static_cast<size_t>(room - 2), 'f')));
  ASSERT_EQ(pool.freeRoom(), left);
}

TEST(KeyboardEntry, AnswerRefusedUntilItHoldsOneItem) {
  TextIoRig rig;
  rig.keyboard.typeSlowly(chars("a,b\r\"a,b\" x\r\"a,b\"\r"));
  Str item = promptForItems(rig.io, Str::constant(""));
  EXPECT_EQ(toStdString(rig.pool, item), "a,b");
  EXPECT_EQ(rig.stdoutBytes(),
            "? a,b\r\n\r\nRedo from start\r\n? \"a,b\" x\r\n\r\nRedo from start\r\n? \"a,b\"\r\n");
}

TEST(KeyboardEntry, NoRoomForTheAnswerIsAskedAgain) {
  TextIoRig rig;
  leaveRoom(rig.pool, 4);  // too little for three characters
  rig.keyboard.typeSlowly(chars("abc\r  \r"));
  Str item = promptForItems(rig.io, Str::constant(""));
  EXPECT_EQ(toStdString(rig.pool, item), "");
  EXPECT_EQ(rig.stdoutBytes(), "? abc\r\n\r\nOut of string space\r\nRedo from start\r\n?   \r\n");
  EXPECT_EQ(rig.pool.tempsInUse(), 0);
}

// A long item needs, at its peak, the gathered text joined with the end
// mark and the item's own copy: for 300 characters 304 + 302 bytes.
TEST(ItemReader, LongItemNeedsRoomForTheGatheredTextAndTheItem) {
  for (int left : {606, 604}) {
    TextIoRig rig;
    rig.memory.put("/run/KW.INI", std::string(300, 'k') + "\r\n");
    rig.channels.open(Str::constant("KW.INI"), 1, kModeInput);
    leaveRoom(rig.pool, left);
    rig.channels.selectForItems(1);
    try {
      Str item = readItem(rig.io);
      EXPECT_EQ(left, 606);
      EXPECT_EQ(toStdString(rig.pool, item), std::string(300, 'k'));
    } catch (const FatalError& e) {
      EXPECT_EQ(left, 604);
      EXPECT_EQ(e.number, 14);
    }
  }
}

}  // namespace
}  // namespace logsift::testing
