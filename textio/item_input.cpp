#include "textio/item_input.h"

#include <string>
#include <vector>

#include "runctl/fatal_error.h"
#include "textio/line_editor.h"
#include "textio/text_out.h"

namespace logsift {

namespace {

constexpr int kLineBuffer = 255;

bool isBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n'; }

// The gathered text of one item: the line buffer, joined in pieces of 255
// to an intermediate when an item outgrows it.
class Gatherer {
 public:
  explicit Gatherer(StringPool& pool) : pool_(pool) {}
  void add(uint8_t byte) {
    buffer_.push_back(byte);
    if (buffer_.size() == kLineBuffer) spill();
  }
  // The gathered text with its end mark, read into `text`; releases the intermediate.
  std::vector<uint8_t> finish() {
    buffer_.push_back(0);
    if (!gathered_) return std::move(buffer_);
    Str tail = makeTemp(pool_, buffer_);
    Str all = concat(pool_, *gathered_, tail);
    auto chars = charsOf(pool_, all);
    std::vector<uint8_t> text(chars.begin(), chars.end());
    releaseIfTemp(pool_, all);
    gathered_.reset();
    return text;
  }

 private:
  void spill() {
    Str piece = makeTemp(pool_, buffer_);
    gathered_ = gathered_ ? concat(pool_, *gathered_, piece) : piece;
    buffer_.clear();
  }
  StringPool& pool_;
  std::vector<uint8_t> buffer_;
  std::optional<Str> gathered_;
};

void lineEnd(ChannelTable& ch) {
  int next = ch.readByte();
  if (next == ChannelTable::kEndOfData || next == '\n') return;
  ch.unreadByte();
}

}  // namespace

ScannedItem scanItem(std::span<const uint8_t> text) {
  ScannedItem item;
  size_t i = 0;
  auto at = [&](size_t k) -> uint8_t { return k < text.size() ? text[k] : 0; };
  while (at(i) != 0 && isBlank(at(i))) ++i;
  if (at(i) == '"') {
    item.start = ++i;
    while (at(i) != 0 && at(i) != '"') ++i;
    item.length = i - item.start;
    if (at(i) == '"') ++i;
  } else {
    item.start = i;
    while (at(i) != 0 && at(i) != ',') ++i;
    size_t end = i;
    while (end > item.start && text[end - 1] == ' ') --end;
    item.length = end - item.start;
  }
  while (at(i) != 0 && isBlank(at(i))) ++i;
  item.following = i;
  return item;
}

Str readItem(TextIo& io) {
  ChannelTable& ch = io.channels;
  Gatherer gather(io.pool);
  int byte = ch.readByte();
  while (byte == ' ') byte = ch.readByte();
  if (byte == ChannelTable::kEndOfData) fail(62);
  bool endedByData = false;
  if (byte == '"') {
    gather.add('"');
    for (;;) {
      byte = ch.readByte();
      if (byte == ChannelTable::kEndOfData || byte == '"') break;
      if (byte != 0) gather.add(static_cast<uint8_t>(byte));
    }
    endedByData = true;  // the tail after a quoted item is handled like the end of data
  } else {
    for (;;) {
      if (byte == ChannelTable::kEndOfData) {
        endedByData = true;
        break;
      }
      if (byte == ',') break;
      if (byte == '\r') {
        lineEnd(ch);
        break;
      }
      if (byte == '\n') {
        do byte = ch.readByte();
        while (byte == '\n');
        if (byte == '\r') byte = ch.readByte();
        continue;
      }
      if (byte != 0) gather.add(static_cast<uint8_t>(byte));
      byte = ch.readByte();
    }
  }
  if (endedByData) {
    byte = ch.readByte();
    while (byte == ' ') byte = ch.readByte();
    if (byte == '\r') {
      lineEnd(ch);
    } else if (byte != ',' && byte != ChannelTable::kEndOfData) {
      ch.unreadByte();
    }
  }
  std::vector<uint8_t> text = gather.finish();
  ScannedItem item = scanItem(text);
  Str result = makeTemp(io.pool, std::span<const uint8_t>(text).subspan(item.start, item.length));
  ch.clearCurrent();
  return result;
}

Str promptForItems(TextIo& io, Str prompt) {
  std::string promptText = toStdString(io.pool, prompt);
  releaseIfTemp(io.pool, prompt);
  for (;;) {
    for (char c : promptText) io.console.writeByte(static_cast<uint8_t>(c));
    io.console.writeByte('?');
    io.console.writeByte(' ');
    std::vector<uint8_t> line = editLine(io);
    io.console.lineEnd();
    line.push_back(0);
    ScannedItem item = scanItem(line);
    if (line[item.following] == 0) {
      try {
        return makeTemp(io.pool, std::span<const uint8_t>(line).subspan(item.start, item.length));
      } catch (const FatalError& e) {
        if (e.number != 14) throw;
        io.console.lineEnd();
        for (char c : std::string_view("Out of string space")) io.console.writeByte(static_cast<uint8_t>(c));
      }
    }
    io.console.lineEnd();
    for (char c : std::string_view("Redo from start")) io.console.writeByte(static_cast<uint8_t>(c));
    io.console.lineEnd();
  }
}

}  // namespace logsift
