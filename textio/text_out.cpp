#include "textio/text_out.h"

#include "textio/number_text.h"

namespace logsift {

namespace {

// Where the statement's text goes: the current output channel, or the console.
struct TextOut {
  TextIo& io;
  FileChannel* file;

  int width() const { return file != nullptr ? file->width : io.console.width(); }
  int position() const { return file != nullptr ? file->column : io.console.position(); }
  void put(uint8_t byte) {
    if (file != nullptr) {
      io.channels.writeByte(byte);
    } else {
      io.console.writeByte(byte);
    }
  }
  void lineEnd() {
    if (file != nullptr) {
      io.channels.writeByte(0x0D);
      io.channels.writeByte(0x0A);
    } else {
      io.console.lineEnd();
    }
  }
};

TextOut currentTextOut(TextIo& io) {
  FileChannel* ch = io.channels.find(io.channels.current());
  if (ch != nullptr && ch->mode != kModeOutput) ch = nullptr;
  return TextOut{io, ch};
}

void writeItem(TextIo& io, std::span<const uint8_t> bytes, ItemEnd end) {
  TextOut t = currentTextOut(io);
  int w = t.width();
  int length = static_cast<int>(bytes.size());
  if (w != 255 && t.position() > 0 && length > w - t.position()) t.lineEnd();
  for (uint8_t b : bytes) {
    t.put(b);
    // A file channel closed by a failing flush ends the statement through fail.
  }
  switch (end) {
    case ItemEnd::join: break;
    case ItemEnd::zone: {
      int p = t.position();
      int n = 14 - (p % 14);
      if (w == 255 || n + 14 <= w - p) {
        for (int i = 0; i < n; ++i) t.put(' ');
      } else if (p > 0) {
        t.lineEnd();
      }
      break;
    }
    case ItemEnd::line:
      t.lineEnd();
      io.channels.clearCurrent();
      break;
  }
}

}  // namespace

void selectOutput(TextIo& io, int channel) { io.channels.selectOutput(channel); }

void printText(TextIo& io, Str text, ItemEnd end) {
  // The characters are copied out first: an item may be written while a
  // flush fails, and the pool must not be read after the failure.
  std::string bytes = toStdString(io.pool, text);
  releaseIfTemp(io.pool, text);
  writeItem(io, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, end);
}

void printNumber(TextIo& io, float value, ItemEnd end) {
  std::string text = formatNumber(value) + " ";
  writeItem(io, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, end);
}

void clearScreen(TextIo& io) { io.console.clearScreen(); }

}  // namespace logsift
