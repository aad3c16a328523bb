#include "textio/console_out.h"


namespace logsift {

int ConsoleOut::position() const {
  if (model_ != nullptr) return model_->cursorColumn() - 1;
  return redirectedColumn_ - 1;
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
      redirectedColumn_ = ((redirectedColumn_ - 1) / 8 + 1) * 8 + 1;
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
  for (uint8_t b : bytes) writeByte(b);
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

}  // namespace logsift
