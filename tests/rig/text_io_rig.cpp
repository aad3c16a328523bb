/*
 * Assembles the text input and output in one initializer list, where later parts hold references
 * to earlier ones, so the order of the members matters. The disk or memory file system lies under
 * the fault wrapper, and a display adds a model and a renderer that a redirected console goes
 * without. The helpers drive the finished parts as a program would and turn results into plain
 * strings and numbers for comparison.
 */
#include "rig/text_io_rig.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "rig/failure_of.h"
#include "textio/cp437.h"
#include "textio/text_out.h"

namespace logsift::testing {

namespace {

int outputFile(bool keep) {
  int fd = keep ? memoryFile("") : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("no file for standard output");
  return fd;
}

}  // namespace

TextIoRig::TextIoRig(RigOptions options)
    : dir(options.files == Files::Disk ? std::make_unique<ScratchDir>() : nullptr),
      workingDirectory(dir ? std::make_unique<WorkingDirectory>(dir->path()) : nullptr),
      fs(dir ? posixFileSystem() : static_cast<FileSystem&>(memory)),
      outputFd(outputFile(options.keepOutput)),
      out(outputFd),
      model(options.console == Console::Display
                ? std::make_unique<DisplayModel>(ConsoleOut::kWidth, options.rows, options.cursorRow,
                                                 options.cursorColumn)
                : nullptr),
      renderer(model ? std::make_unique<TerminalRenderer>(out, ConsoleOut::kWidth) : nullptr),
      consoleOwned_(model ? std::make_unique<ConsoleOut>(out, *model, *renderer) : std::make_unique<ConsoleOut>(out)),
      console(*consoleOwned_),
      channels(fs, pool, console, keyboard),
      io{pool, console, channels, keyboard, clock} {}

TextIoRig::~TextIoRig() {
  // Members are destroyed only after this body, so buffered output has to go out while the
  // descriptor is still open.
  out.flush();
  ::close(outputFd);
}

std::string TextIoRig::stdoutBytes() {
  out.flush();
  return contentsOf(outputFd);
}

// Needs a rig with a display, since `model` is null for a redirected console.
std::string TextIoRig::row(int r) const { return rowBytes(*model, r); }

void TextIoRig::printLine(std::string_view text) { printText(io, Str::constant(text), ItemEnd::line); }

int TextIoRig::open(std::string_view name, int channel, int mode) {
  // A failure raised by the open becomes its number, so a test can compare it without catching
  // anything.
  return failureOf([&] { channels.open(Str::constant(name), channel, mode); }).value_or(0);
}

void TextIoRig::write(int channel, std::string_view bytes) {
  channels.selectOutput(channel);
  for (char c : bytes) channels.writeByte(static_cast<uint8_t>(c));
  channels.clearCurrent();
}

std::string TextIoRig::readFixed(int count, int channel) {
  Str s = channels.readFixed(count, channel);
  // The bytes are copied out of the pool before a temporary string is released.
  std::string text = toStdString(pool, s);
  releaseIfTemp(pool, s);
  return text;
}

std::string rowBytes(const DisplayModel& model, int row) {
  std::string s;
  for (int c = 1; c <= model.columns(); ++c) s.push_back(static_cast<char>(model.cell(row, c).ch));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::vector<std::string> screenRows(const DisplayModel& model) {
  std::vector<std::string> rows;
  for (int r = 1; r <= model.rows(); ++r) {
    std::string s;
    // One cell can add several bytes, so an offset in the row's string is not a column number.
    for (int c = 1; c <= model.columns(); ++c) s += cp437Utf8(model.cell(r, c).ch);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    rows.push_back(s);
  }
  return rows;
}

}  // namespace logsift::testing
