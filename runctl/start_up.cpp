/*
 * Builds the objects of one run as locals and hands the scan to run control, whose result is
 * returned. Each is declared after those it is built from, so they are destroyed in the reverse
 * order, users before what they use.
 */
#include "runctl/start_up.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/std_streams.h"
#include "platform/terminal_renderer.h"
#include "runctl/run_control.h"
#include "scan/log_scanner.h"

namespace logsift {

int startAndRun(const RunSetup& setup) {
  RunFlags flags;
  flags.outputRedirected = !isTerminal(setup.outputFd);
  flags.inputRedirected = !isTerminal(setup.inputFd);

  StdOutput out(setup.outputFd);
  // Declared outside the branch so that they outlive the console built from them; both stay null
  // when output is redirected.
  std::unique_ptr<DisplayModel> model;
  std::unique_ptr<TerminalRenderer> renderer;
  std::unique_ptr<ConsoleOut> console;
  if (flags.outputRedirected) {
    console = std::make_unique<ConsoleOut>(out);
  } else {
    winsize ws{};
    // A failed query, or a height of 0 or 1, falls back to 25 rows; a reported 40 is used as it
    // is.
    int rows = (ioctl(setup.outputFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 1) ? ws.ws_row : 25;
    model = std::make_unique<DisplayModel>(80, rows, rows, 1);
    renderer = std::make_unique<TerminalRenderer>(out);
    console = std::make_unique<ConsoleOut>(out, *model, *renderer);
  }
  StreamKeyboard keyboard(setup.inputFd);
  StringPool pool;
  FileSystem& fs = setup.fileSystem != nullptr ? *setup.fileSystem : posixFileSystem();
  Clock& clock = setup.clock != nullptr ? *setup.clock : systemClock();
  ChannelTable channels(fs, pool, *console, keyboard);
  TextIo io{pool, *console, channels, keyboard, clock};
  installBreakSignals();
  ignoreBrokenPipe();
  RunControl control(io, flags);
  LogScanner scanner(io);
  return control.run([&] { scanner.run(); });
}

}  // namespace logsift
