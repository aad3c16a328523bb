/*
 * Gathers echoed bytes and appends them to a spool; an error ends the echo for good, while an
 * interruption keeps the bytes pending.
 */
#include "runctl/printer_echo.h"

namespace logsift {

PrinterEcho::~PrinterEcho() {
  writeOut();
  if (fd_ >= 0) fs_.close(fd_);
}

void PrinterEcho::put(uint8_t byte) {
  if (failed_) return;
  pending_.push_back(static_cast<char>(byte));
  // After an interrupted write a full block stays, so the next byte tries again.
  if (byte == 0x0A || pending_.size() >= kBlock) writeOut();
}

void PrinterEcho::writeOut() {
  if (failed_ || pending_.empty()) return;
  auto interrupted = [](const IoResult& r) { return classifyError(r.error) == IoFailure::Interrupted; };
  if (fd_ < 0) {
    IoResult opened = fs_.openAppend(path_);
    if (interrupted(opened)) return;
    if (opened.error != 0) {
      failed_ = true;
      pending_.clear();
      return;
    }
    fd_ = static_cast<int>(opened.value);
  }
  IoResult wrote = fs_.write(fd_, pending_.data(), pending_.size());
  if (interrupted(wrote)) return;
  if (wrote.error != 0) {
    failed_ = true;
    pending_.clear();
    return;
  }
  // A short write removes only what was taken: 60 of 100 leaves 40.
  pending_.erase(0, static_cast<size_t>(wrote.value));
}

}  // namespace logsift
