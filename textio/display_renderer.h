// What draws the display model on a real screen. The console hands it
// the model at every flush; it brings the screen up to date and takes
// the model's changes.
#pragma once
#include "textio/display_model.h"

namespace logsift {

class DisplayRenderer {
 public:
  virtual ~DisplayRenderer() = default;
  virtual void render(DisplayModel& model) = 0;
  // The last changes, then the screen put back as the run found it
  // (cursor shown, nothing of the display's settings left behind).
  virtual void restore(DisplayModel& model) = 0;
};

}  // namespace logsift
