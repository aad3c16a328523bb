// The text input and output of a run, assembled for tests and fuzz
// targets: the string pool, a console that is either redirected standard
// output or an 80-column display, the channel table over a file system in
// memory or on the disk (both through the fault wrapper), a scripted
// keyboard and a scripted clock. Standard output goes to a memory file
// that can be read back, or to the null device.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/std_streams.h"
#include "rig/fault_file_system.h"
#include "rig/memory_file_system.h"
#include "rig/scratch_dir.h"
#include "rig/scripted_clock.h"
#include "rig/scripted_keyboard.h"
#include "textio/terminal_renderer.h"
#include "textio/text_io.h"

namespace logsift::testing {

struct RigOptions {
  enum class Console : uint8_t { Redirected, Display };
  enum class Files : uint8_t { Memory, Disk };
  Console console = Console::Redirected;
  // The display's rows and where its cursor starts.
  int rows = 25;
  int cursorRow = 1;
  int cursorColumn = 1;
  // Disk: a scratch directory, the working directory while the rig lives.
  Files files = Files::Memory;
  // False: standard output goes to the null device.
  bool keepOutput = true;

  static RigOptions onDisk() { return RigOptions{.files = Files::Disk}; }
  // An 80-column display of `rows` rows whose model alone is read:
  // standard output goes to the null device.
  static RigOptions modelDisplay(int rows = 25, int cursorRow = 1, int cursorColumn = 1) {
    return RigOptions{.console = Console::Display,
                      .rows = rows,
                      .cursorRow = cursorRow,
                      .cursorColumn = cursorColumn,
                      .keepOutput = false};
  }
};

class TextIoRig {
 public:
  using Console = RigOptions::Console;
  using Files = RigOptions::Files;
  explicit TextIoRig(RigOptions options = {});
  explicit TextIoRig(Console kind) : TextIoRig(RigOptions{.console = kind}) {}
  ~TextIoRig();
  TextIoRig(const TextIoRig&) = delete;
  TextIoRig& operator=(const TextIoRig&) = delete;

  // What reached standard output so far (display drawing included).
  std::string stdoutBytes();
  // A display row's bytes, trailing blanks removed.
  std::string row(int r) const;
  // The text printed as a print statement prints it, with a line end.
  void printLine(std::string_view text);

  // Opens the typed name on `channel`; the failure number, or 0.
  int open(std::string_view name, int channel, int mode);
  // Writes the bytes to `channel` as a print statement does.
  void write(int channel, std::string_view bytes);
  // Reads `count` bytes with one fixed-length read.
  std::string readFixed(int count, int channel);

  // Members in the order of their construction.
  std::unique_ptr<ScratchDir> dir;  // Disk only
  std::unique_ptr<WorkingDirectory> workingDirectory;
  MemoryFileSystem memory;
  FaultFileSystem fs;  // over `memory` or the disk
  int outputFd;
  StdOutput out;
  std::unique_ptr<DisplayModel> model;  // Display only
  std::unique_ptr<TerminalRenderer> renderer;

 private:
  std::unique_ptr<ConsoleOut> consoleOwned_;

 public:
  ConsoleOut& console;
  ScriptedKeyboard keyboard;
  ScriptedClock clock;
  StringPool pool;
  ChannelTable channels;
  TextIo io;
};

// A row's bytes with trailing blanks removed.
std::string rowBytes(const DisplayModel& model, int row);
// The display's rows as a UTF-8 terminal shows them (code page 437
// glyphs), trailing blanks removed.
std::vector<std::string> screenRows(const DisplayModel& model);

}  // namespace logsift::testing
