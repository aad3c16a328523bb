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
  // The screen handed back for a while (the run is stopped): as restore,
  // but the display goes on afterwards.
  virtual void release(DisplayModel& model) = 0;
  // The whole screen drawn again from the model, with the display's
  // settings set again: after a resize, or when the run is continued;
  // after restore, until the next restore.
  virtual void redraw(DisplayModel& model) = 0;
};

}  // namespace logsift
