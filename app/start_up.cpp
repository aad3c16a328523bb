#include "app/start_up.h"

#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "base/statement_line.h"
#include "platform/clock.h"
#include "platform/error_note.h"
#include "platform/file_head.h"
#include "platform/file_system.h"
#include "platform/host_path.h"
#include "platform/large_buffer.h"
#include "platform/printer_spool.h"
#include "platform/run_signals.h"
#include "platform/std_streams.h"
#include "platform/terminal_keyboard.h"
#include "platform/terminal_posix.h"
#include "runctl/printer_echo.h"
#include "runctl/run_control.h"
#include "scan/keyword_list.h"
#include "scan/keyword_list_check.h"
#include "scan/run_sequence.h"
#include "textio/terminal_renderer.h"

namespace logsift {

namespace {

constexpr int kUnknownRows = 25;
// Before the program's first statement the C++ runtime takes the room from
// which it throws an exception when memory has run out (about 73 KiB with
// its heap's padding: some 200 KiB of address space). Refused that room,
// it ends the process at the first failure that throws. Where the address
// space has less than this left at the start, the run therefore ends at
// once as a start-up failure; where it has this much, the runtime had its
// room, taken when the process held less.
constexpr size_t kRoomToStart = size_t{256} << 10;
// Long enough for a terminal over a slow link, short enough not to be
// noticed when the terminal never answers.
constexpr std::chrono::milliseconds kCursorReportWait{250};
// Of the keyword list, start-up looks at no more than this: a list that
// loads at all has its line ends well within it.
constexpr size_t kKeywordListLookedAt = 1 << 20;

// The warning for a keyword list whose lines run together, from the file
// the run will open (looked up as the run looks it up), read without
// waiting and only when it is a regular file: what the run reads of a
// FIFO must not be taken from it here.
std::string keywordListWarning() {
  HostPath list = hostPathOf(posixFileSystem(), "", {std::string(KeywordList::kFileName)});
  if (list.refused != HostPath::Refusal::None || list.parentMissing) return {};
  std::optional<std::string> head = readRegularFileHead(list.path, kKeywordListLookedAt);
  if (!head) return {};
  return mergedLinesWarning(*head, list.path.substr(list.path.find_last_of('/') + 1));
}

// The notes only advise: memory they cannot have leaves them out, never
// the run.
void writeNotesBeforeRun(const RunSetup& setup) {
  try {
    if (setup.argumentsIgnored) writeNote(setup.errorFd, ignoredArgumentsNote());
    if (setup.checkKeywordList) writeNote(setup.errorFd, keywordListWarning());
  } catch (const std::bad_alloc&) {
  }
}

// The console as a display on the terminal of standard output: R rows as
// the terminal has them, the cursor where the terminal says it stands (on
// the last row when it does not say, so that output starts one row up).
std::unique_ptr<ConsoleOut> openDisplay(const RunSetup& setup, StdOutput& out, std::unique_ptr<DisplayModel>& model,
                                        std::unique_ptr<TerminalRenderer>& renderer) {
  TerminalSize size = terminalSize(setup.outputFd);
  int rows = size.rows > 1 ? size.rows : kUnknownRows;
  writeNote(setup.errorFd, narrowTerminalWarning(size.columns, ConsoleOut::kWidth));
  // The display is drawn as on any terminal; the warning says what serves.
  writeNote(setup.errorFd, dumbTerminalWarning());
  std::optional<CursorPosition> cursor = queryCursorPosition(setup.outputFd, setup.inputFd, kCursorReportWait);
  CursorPosition at = cursor.value_or(CursorPosition{rows, 1});
  model = std::make_unique<DisplayModel>(ConsoleOut::kWidth, rows, at.row, at.column);
  renderer = std::make_unique<TerminalRenderer>(out, size.columns, size.rows);
  armTerminalRestore(setup.outputFd);
  return std::make_unique<ConsoleOut>(out, *model, *renderer);
}

// Start-up and the run, in the frame that closes everything at their end.
int setUpAndRun(const RunSetup& setup) {
  RunFlags flags;
  flags.outputRedirected = !isTerminal(setup.outputFd);
  flags.inputRedirected = !isTerminal(setup.inputFd);

  StdOutput out(setup.outputFd);
  std::unique_ptr<DisplayModel> model;
  std::unique_ptr<TerminalRenderer> renderer;
  std::unique_ptr<ConsoleOut> console;
  if (flags.outputRedirected) {
    console = std::make_unique<ConsoleOut>(out);
  } else {
    console = openDisplay(setup, out, model, renderer);
  }
  // Every end of the run comes back through here, an escaping exception too.
  struct RestoreAtEnd {
    ConsoleOut& console;
    ~RestoreAtEnd() { console.restoreTerminal(); }
  } restoreAtEnd{*console};

  // At a terminal the keyboard is watched from here to the end of the run
  // (after the display's cursor question, whose answer the watch would
  // take for keys); redirected input is read as a stream.
  std::unique_ptr<Keyboard> keyboard;
  if (flags.inputRedirected) {
    keyboard = std::make_unique<StreamKeyboard>(setup.inputFd);
  } else {
    keyboard = std::make_unique<TerminalKeyboard>(
        setup.inputFd, RequestFlags{&g_run.pending, kRequestBreak, kRequestPause, kRequestEcho});
  }
  StringPool pool;
  FileSystem& fs = setup.fileSystem != nullptr ? *setup.fileSystem : posixFileSystem();
  Clock& clock = setup.clock != nullptr ? *setup.clock : systemClock();
  ChannelTable channels(fs, pool, *console, *keyboard);
  TextIo io{pool, *console, channels, *keyboard, clock};
  PrinterEcho printerEcho(fs, printerSpoolPath(1));
  RunControl control(io, flags);
  control.setPrinterEcho(&printerEcho);
  RunSequence sequence(io, setup.scan);
  return control.run([&] { sequence.run(); });
}

}  // namespace

int startAndRun(const RunSetup& setup) {
  // Before anything else: the signals caught since the program's first
  // code (platform/early_signals_posix.cpp), or from here on in a process
  // without it, are requests that line 1 takes, never the death of the
  // process.
  installBreakSignals();
  installCrashGuard();
  ignoreBrokenPipe();
  ignoreFileSizeSignal();
  int code = 0;
  try {
    // Start-up that cannot have the memory or the thread it needs is a
    // start-up failure, written without taking memory, the terminal put back.
    // Nothing that may throw comes before the room is known: a throw the
    // runtime has no room for ends the process.
    if (addressSpaceHasRoom(kRoomToStart)) {
      writeNotesBeforeRun(setup);
      code = setUpAndRun(setup);
    } else {
      writeAllBytes(setup.outputFd, "\r\nOut of memory\r\n");
    }
  } catch (const std::exception& e) {
    if (!isLackOfResources(e)) throw;
    writeAllBytes(setup.outputFd, "\r\nOut of memory\r\n");
  }
  g_run.pending.store(0);  // the run is over: nothing it was asked is left for another
  requestsTaken();
  return code;
}

}  // namespace logsift
