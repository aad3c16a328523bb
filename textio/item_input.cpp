#include "textio/item_input.h"

#include <optional>
#include <string>
#include <vector>

#include "base/fatal_error.h"
#include "base/messages.h"
#include "textio/line_editor.h"
#include "textio/text_out.h"

namespace logsift {

namespace {

constexpr int kLineBuffer = 255;

bool isBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n'; }

// The gathered text of one item: up to 255 bytes in the line buffer,
// joined to an intermediate in the pool each time the buffer fills.
class Gatherer {
 public:
  explicit Gatherer(StringPool& pool) : pool_(pool) {}
  void add(uint8_t byte) {
    buffer_[count_++] = byte;
    if (count_ == kLineBuffer) spill();
  }
  // Adds the end mark; afterwards `text` is the whole gathered text.
  void finish() {
    buffer_[count_++] = 0;
    if (gathered_) spill();
  }
  bool inPool() const { return gathered_.has_value(); }
  Str pooled() const { return *gathered_; }
  std::span<const uint8_t> text() const {
    if (gathered_) return charsOf(pool_, *gathered_);
    return {buffer_, count_};
  }

 private:
  void spill() {
    // The buffer lies outside the pool: only the text so far and its joined copy take room.
    Str piece = Str::constant(std::string_view(reinterpret_cast<const char*>(buffer_), count_));
    gathered_ = gathered_ ? concat(pool_, *gathered_, piece) : makeTemp(pool_, {buffer_, count_});
    count_ = 0;
  }
  StringPool& pool_;
  uint8_t buffer_[kLineBuffer + 1];
  size_t count_ = 0;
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
  if (byte == ChannelTable::kEndOfData) fail(kInputPastEndOfFile);
  // After a quoted item, and after one that the end of data ended, the
  // blanks, comma or line end behind it are consumed.
  bool consumeTail = false;
  if (byte == '"') {
    gather.add('"');
    for (;;) {
      byte = ch.readByte();
      if (byte == ChannelTable::kEndOfData || byte == '"') break;
      if (byte != 0) gather.add(static_cast<uint8_t>(byte));
    }
    consumeTail = true;
  } else {
    for (;;) {
      if (byte == ChannelTable::kEndOfData) {
        consumeTail = true;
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
  if (consumeTail) {
    byte = ch.readByte();
    while (byte == ' ') byte = ch.readByte();
    if (byte == '\r') {
      lineEnd(ch);
    } else if (byte != ',' && byte != ChannelTable::kEndOfData) {
      ch.unreadByte();
    }
  }
  gather.finish();
  ScannedItem item = scanItem(gather.text());
  Str result;
  if (gather.inPool()) {
    // Room for the item is taken while the gathered text still exists.
    result = mid(io.pool, gather.pooled(), static_cast<int>(item.start) + 1, static_cast<int>(item.length));
  } else {
    result = makeTemp(io.pool, gather.text().subspan(item.start, item.length));
  }
  ch.clearCurrent();
  return result;
}

Str promptForItems(TextIo& io, Str prompt) {
  std::string promptText = toStdString(io.pool, prompt);
  releaseIfTemp(io.pool, prompt);
  LineEditor editor(io);
  auto show = [&io](std::string_view text) {
    io.console.writeBytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  };
  for (;;) {
    show(promptText);
    show("? ");
    std::vector<uint8_t> line = editor.editLine();
    io.console.lineEnd();
    line.push_back(0);
    ScannedItem item = scanItem(line);
    if (line[item.following] == 0) {
      try {
        return makeTemp(io.pool, std::span<const uint8_t>(line).subspan(item.start, item.length));
      } catch (const FatalError& e) {
        if (e.number != kOutOfStringSpace) throw;
        io.console.lineEnd();
        show(messageText(e.number));
      }
    }
    io.console.lineEnd();
    show("Redo from start");
    io.console.lineEnd();
  }
}

}  // namespace logsift
