// The close of a list of channel numbers, which the program itself never
// makes: the listed channels in order, one that is not open passed over;
// an empty list closes them all.
#pragma once
#include <initializer_list>

#include "textio/channel_table.h"

namespace logsift::testing {

inline void closeChannels(ChannelTable& channels, std::initializer_list<int> numbers) {
  if (numbers.size() == 0) {
    channels.closeAll();
    return;
  }
  for (int number : numbers) channels.close(number);
}

}  // namespace logsift::testing
