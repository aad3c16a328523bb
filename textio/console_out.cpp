#include "textio/console_out.h"

#include <bit>
#include <cstring>

#include "platform/vector_instructions.h"

namespace logsift {

// The redirected column is an 8-bit count: it wraps from 255 to 0, and its
// position, the column less one, is taken in 8 bits too, so column 0 stands
// at position 255.
int ConsoleOut::position() const {
  if (model_ != nullptr) return model_->cursorColumn() - 1;
  return (redirectedColumn_ - 1) & 0xFF;
}

void ConsoleOut::redirectedByte(uint8_t byte) {
  switch (byte) {
    case 0x00: return;
    case 0x0D:
    case 0x0A:
      out_.write("\r\n");
      redirectedColumn_ = 1;
      return;
    case 0x0B:
    case 0x0C:
      out_.put(byte);
      redirectedColumn_ = 1;
      return;
    case 0x09:
      out_.put(byte);
      // To the next column of the form 8k + 1, in 8 bits like every other step.
      redirectedColumn_ = ((position() | 7) + 2) & 0xFF;
      return;
    default:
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
  // Every byte that redirectedByte treats apart is below 0x0E.
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  auto plainWord = [&](size_t at) {
    uint64_t v;
    std::memcpy(&v, bytes.data() + at, 8);
    return ((v - kOnes * 0x0E) & ~v & (kOnes * 0x80)) == 0;
  };
  size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    size_t run = i;
    while (run + 8 <= n && plainWord(run)) run += 8;
    while (run < n && bytes[run] >= 0x0E) ++run;
    if (run > i) {
      out_.write(std::string_view(reinterpret_cast<const char*>(bytes.data() + i), run - i));
      redirectedColumn_ = static_cast<int>((static_cast<size_t>(redirectedColumn_) + (run - i)) & 0xFF);
    }
    if (run < n) redirectedByte(bytes[run++]);
    i = run;
  }
}

void ConsoleOut::lineEnd() {
  if (echo_ != nullptr) {
    echo_->put(0x0D);
    echo_->put(0x0A);
  }
  if (model_ != nullptr) {
    model_->newLine();
    flush();
  } else {
    out_.write("\r\n");
    redirectedColumn_ = 1;
  }
}

// The fits rule of a print statement, the item, its line end.
void ConsoleOut::lineItem(std::span<const uint8_t> text) {
  int p = position();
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
  for (std::span<const uint8_t> line : lines) most += 2 * line.size() + 2;
  return most;
}

size_t ConsoleOut::formLines(std::span<const std::span<const uint8_t>> lines, char* to) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  char* out = to;
  for (std::span<const uint8_t> line : lines) {
    const uint8_t* b = line.data();
    size_t n = line.size();
    size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
      if (i + 16 <= n) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        // The bytes up to 0x0D, which redirectedByte treats apart.
        unsigned low = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x0D)), v)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        size_t plain = low == 0 ? 16 : static_cast<size_t>(std::countr_zero(low));
        out += plain;
        i += plain;
        if (plain == 16) continue;
      }
#endif
      if (i + 8 <= n) {
        uint64_t v;
        std::memcpy(&v, b + i, 8);
        if (((v - kOnes * 0x0E) & ~v & (kOnes * 0x80)) == 0) {
          std::memcpy(out, &v, 8);
          out += 8;
          i += 8;
          continue;
        }
      }
      uint8_t c = b[i++];
      if (c == 0x0D || c == 0x0A) {
        *out++ = '\r';
        *out++ = '\n';
      } else if (c != 0x00) {
        *out++ = static_cast<char>(c);
      }
    }
    *out++ = '\r';
    *out++ = '\n';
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

void ConsoleOut::writeRaw(std::string_view bytes) {
  if (model_ != nullptr) {
    for (char c : bytes) model_->teletype(static_cast<uint8_t>(c));
  } else {
    out_.write(bytes);
  }
}

void ConsoleOut::flush() {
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
