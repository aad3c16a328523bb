// Start-up: examine standard input and output, set up the console and the
// keyboard watch, and run the program inside run control.
#pragma once

namespace logsift {

int startAndRun();

}  // namespace logsift
