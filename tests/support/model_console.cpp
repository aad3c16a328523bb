/*
 * Prints text on a console drawn into /dev/null and reads the result back from the display model,
 * either as raw bytes or as UTF-8.
 */
#include "support/model_console.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "textio/cp437.h"
#include "textio/text_out.h"

namespace logsift::testing {

NullDevice::NullDevice() : fd_(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
NullDevice::~NullDevice() { ::close(fd_); }

// Members are initialised in the order of their declaration, which therefore has to keep each one
// after those it is built from, with device first and io last.
ModelConsole::ModelConsole(int rows, int cursorRow, int cursorColumn)
    : out(device.fd()),
      model(80, rows, cursorRow, cursorColumn),
      renderer(out),
      console(out, model, renderer),
      channels(posixFileSystem(), pool, console, keys),
      io{pool, console, channels, keys, systemClock()} {}

void ModelConsole::line(std::string_view text) { printText(io, Str::constant(text), ItemEnd::line); }

// Keeps the cells' code page bytes, one per column; rows and columns count from 1.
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
    // One cell may become several UTF-8 bytes, so a string's length is not its column count.
    for (int c = 1; c <= model.columns(); ++c) s += cp437Utf8(model.cell(r, c).ch);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    rows.push_back(s);
  }
  return rows;
}

}  // namespace logsift::testing
