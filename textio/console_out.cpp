/*
 * Sends console bytes either to the display model, which the renderer then draws, or to redirected
 * standard output, where the table kRedirectedBytes decides what becomes of a byte. Printer echo,
 * when set, gets ordinary output untranslated. The redirected side keeps its own column, which
 * position reads for the fits rule and for tabs. Whole lines take a shorter way when
 * linesInOnePiece holds: roomForLines bounds the buffer, formLines fills it, and
 * writePreparedLines sends it and sets the column back to 1.
 */
#include "textio/console_out.h"

#include <cstring>

#include "textio/redirected_bytes.h"

namespace logsift {

// The redirected column is an 8-bit count: it wraps from 255 to 0, and its
// position, the column less one, is taken in 8 bits too, so column 0 stands
// at position 255.
int ConsoleOut::position() const {
  if (model_ != nullptr) return model_->cursorColumn() - 1;
  return (redirectedColumn_ - 1) & 0xFF;
}

void ConsoleOut::redirectedByte(uint8_t byte) {
  switch (kRedirectedBytes[byte]) {
    case RedirectedByte::Dropped: return;
    case RedirectedByte::LineEnd:
      out_.write(kRedirectedLineEnd);
      redirectedColumn_ = 1;
      return;
    case RedirectedByte::ColumnOne:
      out_.put(byte);
      redirectedColumn_ = 1;
      return;
    case RedirectedByte::Tab:
      // Column 1 has position 0, and (0 | 7) + 2 gives 9; column 250 has position 249, which gives
      // 257 and wraps to 1.
      out_.put(byte);
      // To the next column of the form 8k + 1, in 8 bits like every other step.
      redirectedColumn_ = ((position() | 7) + 2) & 0xFF;
      return;
    case RedirectedByte::Plain:
      out_.put(byte);
      redirectedColumn_ = (redirectedColumn_ + 1) & 0xFF;
      return;
  }
}

void ConsoleOut::writeByte(uint8_t byte) {
  if (echo_ != nullptr) echo_->put(byte);
  if (model_ != nullptr) {
    model_->put(byte);
  } else {
    redirectedByte(byte);
  }
}

void ConsoleOut::writeBytes(std::span<const uint8_t> bytes) {
  if (model_ != nullptr || echo_ != nullptr) {
    for (uint8_t b : bytes) writeByte(b);
    return;
  }
  size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    size_t run = plainRunLength(bytes.data() + i, n - i);
    if (run > 0) {
      out_.write(std::string_view(reinterpret_cast<const char*>(bytes.data() + i), run));
      // The same result as stepping byte by byte: column 250 and a run of 10 give 260, kept as 4.
      redirectedColumn_ = static_cast<int>((static_cast<size_t>(redirectedColumn_) + run) & 0xFF);
      i += run;
    }
    if (i < n) redirectedByte(bytes[i++]);
  }
}

void ConsoleOut::lineEnd() {
  if (echo_ != nullptr) {
    echo_->put(0x0D);
    echo_->put(0x0A);
  }
  if (model_ != nullptr) {
    model_->newLine();
    // A line end made here is drawn at once; a 0x0D passed to writeByte changes the model and
    // waits for a later flush.
    flush();
  } else {
    out_.write(kRedirectedLineEnd);
    redirectedColumn_ = 1;
  }
}

// The fits rule of a print statement, the item, its line end.
void ConsoleOut::lineItem(std::span<const uint8_t> text) {
  int p = position();
  // At position 75 five characters fit and six go to a new line. At position 0 text of any length
  // starts where it is, while at position 99 the room is -19 and even empty text breaks the line.
  if (p > 0 && static_cast<int>(text.size()) > width() - p) lineEnd();
  writeBytes(text);
  lineEnd();
}

void ConsoleOut::writeLines(std::span<const std::span<const uint8_t>> lines) {
  if (!linesInOnePiece()) {
    for (std::span<const uint8_t> line : lines) lineItem(line);
    return;
  }
  size_t most = roomForLines(lines);
  if (lines_.size() < most) lines_.resize(most);
  writePreparedLines(std::string_view(lines_.data(), formLines(lines, lines_.data())));
}

// Every line starts at column 1, so the fits rule never breaks one; the
// bytes take the form redirectedByte gives them.
size_t ConsoleOut::roomForLines(std::span<const std::span<const uint8_t>> lines) {
  size_t most = 0;
  for (std::span<const uint8_t> line : lines) most += kMostRedirectedBytes * line.size() + kRedirectedLineEnd.size();
  return most;
}

size_t ConsoleOut::formLines(std::span<const std::span<const uint8_t>> lines, char* to) {
  char* out = to;
  auto lineEnd = [&out] {
    std::memcpy(out, kRedirectedLineEnd.data(), kRedirectedLineEnd.size());
    out += kRedirectedLineEnd.size();
  };
  for (std::span<const uint8_t> line : lines) {
    const uint8_t* b = line.data();
    size_t n = line.size();
    for (size_t i = 0; i < n;) {
      size_t run = plainRunLength(b + i, n - i);
      std::memcpy(out, b + i, run);
      out += run;
      i += run;
      // The run may reach the end of the line, and b[i] must not be read then.
      if (i == n) break;
      uint8_t c = b[i++];
      switch (kRedirectedBytes[c]) {
        case RedirectedByte::Dropped: break;
        case RedirectedByte::LineEnd: lineEnd(); break;
        // Tabs and column-one bytes go out unchanged; no column is kept because the line end that
        // follows resets it.
        default: *out++ = static_cast<char>(c); break;
      }
    }
    lineEnd();
  }
  return static_cast<size_t>(out - to);
}

void ConsoleOut::writePreparedLines(std::string_view bytes) {
  out_.write(bytes);
  redirectedColumn_ = 1;
}

void ConsoleOut::clearScreen() {
  if (model_ != nullptr) model_->clear();
}

// Raw bytes skip the printer echo and, when redirected, leave the column as it was.
void ConsoleOut::writeRaw(std::string_view bytes) {
  if (model_ != nullptr) {
    for (char c : bytes) model_->teletype(static_cast<uint8_t>(c));
  } else {
    out_.write(bytes);
  }
}

void ConsoleOut::flush() {
  // One constructor sets renderer and model together, so a renderer implies a model here and in
  // the calls below.
  if (renderer_ != nullptr) renderer_->render(*model_);
  out_.flush();
}

void ConsoleOut::showTypingCursor(bool insertMode) {
  if (model_ == nullptr) return;
  model_->setCursorShape(insertMode ? DisplayModel::CursorShape::Block : DisplayModel::CursorShape::Underline);
  model_->setCursorVisible(true);
}

void ConsoleOut::hideCursor() {
  if (model_ != nullptr) model_->setCursorVisible(false);
}

void ConsoleOut::restoreTerminal() {
  if (renderer_ != nullptr) renderer_->restore(*model_);
  out_.flush();
}

void ConsoleOut::releaseTerminal() {
  if (renderer_ != nullptr) renderer_->release(*model_);
  out_.flush();
}

void ConsoleOut::redrawTerminal() {
  if (renderer_ != nullptr) renderer_->redraw(*model_);
  out_.flush();
}

}  // namespace logsift
