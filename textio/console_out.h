// The console: the display when standard output is a terminal, or
// standard output itself when it is redirected.
//
// On the display the screen is brought up to date at every line end of
// the console and at every flush: one write to the terminal each time,
// however many bytes the line held.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/std_streams.h"
#include "textio/display_model.h"
#include "textio/display_renderer.h"

namespace logsift {

// Where printer echo sends what the console shows.
class EchoSink {
 public:
  virtual ~EchoSink() = default;
  virtual void put(uint8_t byte) = 0;
};

// Threads: one at a time, the run's thread or, while it holds the output,
// the fast scan's writer thread (scan/fast/block_output.h).
class ConsoleOut {
 public:
  static constexpr int kWidth = 80;

  // Redirected: bytes go to standard output by textio/redirected_bytes.h.
  explicit ConsoleOut(StdOutput& out) : out_(out) {}
  // On a terminal: bytes go to the display model, drawn by the renderer.
  ConsoleOut(StdOutput& out, DisplayModel& model, DisplayRenderer& renderer)
      : out_(out), model_(&model), renderer_(&renderer) {}

  int width() const { return kWidth; }
  // Columns already used on the current line: the fits and zone rules' p.
  int position() const;

  void writeByte(uint8_t byte);
  // The same as a writeByte for each; on a redirected standard output
  // without printer echo, runs of plain bytes go out whole.
  void writeBytes(std::span<const uint8_t> bytes);
  void lineEnd();
  // Lines of text, each as a print statement of one text item ended by a
  // line end. On a redirected standard output without printer echo, with
  // nothing on the current line, they go out in one piece.
  void writeLines(std::span<const std::span<const uint8_t>> lines);
  // The same in two steps, for a caller that prepares the bytes while
  // other work goes on: whether the lines can go out in one piece now, the
  // bytes they become, and writing those bytes.
  bool linesInOnePiece() const { return model_ == nullptr && echo_ == nullptr && position() == 0; }
  static size_t roomForLines(std::span<const std::span<const uint8_t>> lines);
  // Writes the bytes to `out`, which has roomForLines of room; returns their number.
  static size_t formLines(std::span<const std::span<const uint8_t>> lines, char* out);
  void writePreparedLines(std::string_view bytes);
  void clearScreen();
  // Bytes written straight to standard output (failure reports, "*Break*",
  // the key prompt): a teletype on the display, unchanged when redirected.
  void writeRaw(std::string_view bytes);
  // Brings the terminal or standard output up to date.
  void flush();
  // The run ends on a break: a stalled standard output is not waited for
  // (StdOutput::limitWaits).
  void limitWaits() { out_.limitWaits(); }
  // The end of the run: the screen brought up to date and the terminal
  // put back (scroll region, cursor, attributes). Once, unless a redraw
  // took the terminal again after it; harmless when redirected.
  void restoreTerminal();
  // The same while the run is stopped, and the whole display drawn again
  // from the model when it goes on or the terminal's size has changed.
  void releaseTerminal();
  void redrawTerminal();

  // The cursor while the operator types: shown, a thin underline, or a
  // block while insert mode is on. Hidden again for output.
  void showTypingCursor(bool insertMode);
  void hideCursor();

  void setEcho(EchoSink* echo) { echo_ = echo; }
  // Bytes that reached the display by another way (the line editor draws
  // the typed line itself) and go to the printer echo only.
  void echoOnly(std::span<const uint8_t> bytes) {
    if (echo_ != nullptr)
      for (uint8_t b : bytes) echo_->put(b);
  }
  DisplayModel* model() { return model_; }

 private:
  void redirectedByte(uint8_t byte);
  void lineItem(std::span<const uint8_t> text);

  std::string lines_;  // the redirected form of writeLines' lines

  StdOutput& out_;
  DisplayModel* model_ = nullptr;
  DisplayRenderer* renderer_ = nullptr;
  EchoSink* echo_ = nullptr;
  int redirectedColumn_ = 1;
};

}  // namespace logsift
