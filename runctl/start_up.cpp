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

int startAndRun() {
  RunFlags flags;
  flags.outputRedirected = !isTerminal(1);
  flags.inputRedirected = !isTerminal(0);

  StdOutput out(1);
  std::unique_ptr<DisplayModel> model;
  std::unique_ptr<TerminalRenderer> renderer;
  std::unique_ptr<ConsoleOut> console;
  if (flags.outputRedirected) {
    console = std::make_unique<ConsoleOut>(out);
  } else {
    winsize ws{};
    int rows = (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 1) ? ws.ws_row : 25;
    model = std::make_unique<DisplayModel>(80, rows, rows, 1);
    renderer = std::make_unique<TerminalRenderer>(out);
    console = std::make_unique<ConsoleOut>(out, *model, *renderer);
  }
  StreamKeyboard keyboard(0);
  StringPool pool;
  ChannelTable channels(posixFileSystem(), pool, *console, keyboard);
  TextIo io{pool, *console, channels, keyboard, systemClock()};
  installBreakSignals();
  RunControl control(io, flags);
  LogScanner scanner(io);
  return control.run([&] { scanner.run(); });
}

}  // namespace logsift
