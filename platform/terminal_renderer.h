// Draws the display model on a VT/ANSI terminal: the changes since the
// last render, batched into one write.
#pragma once
#include <string>

#include "platform/std_streams.h"
#include "textio/display_model.h"

namespace logsift {

class TerminalRenderer {
 public:
  explicit TerminalRenderer(StdOutput& out) : out_(out) {}
  void render(DisplayModel& model);
  void showCursor(bool shown);

 private:
  StdOutput& out_;
};

}  // namespace logsift
