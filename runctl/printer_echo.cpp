#include "runctl/printer_echo.h"

#include "platform/run_signals.h"

namespace logsift {

namespace {

// As long as the spool may keep the end of the run waiting for a byte.
constexpr int kEndingWaitMs = 250;

}  // namespace

// No request is left to end a wait here: the last write gets a deadline.
PrinterEcho::~PrinterEcho() {
  if (!failed_ && !pending_.empty()) {
    setWaitDeadline(kEndingWaitMs);
    writeOut();
    clearWaitDeadline();
  }
  if (fd_ >= 0) fs_.close(fd_);
}

void PrinterEcho::lose() {
  failed_ = true;
  pending_.clear();
}

void PrinterEcho::put(uint8_t byte) {
  if (failed_) return;
  pending_.push_back(static_cast<char>(byte));
  // After an interrupted write a full block stays, so the next byte tries again.
  if (byte == 0x0A || pending_.size() >= kBlock) writeOut();
}

// A wait cut short for a request keeps what it did not write; one whose
// time ran out (the run is ending) loses the echo.
void PrinterEcho::writeOut() {
  if (failed_ || pending_.empty()) return;
  auto interrupted = [](const IoResult& r) { return classifyError(r.error) == IoFailure::Interrupted; };
  if (fd_ < 0) {
    IoResult opened = fs_.openAppend(path_);
    if (interrupted(opened) && !waitRanOut()) return;
    if (opened.error != 0) {
      lose();
      return;
    }
    fd_ = static_cast<int>(opened.value);
  }
  IoResult wrote = fs_.write(fd_, pending_.data(), pending_.size());
  if (interrupted(wrote) && !waitRanOut()) return;
  if (wrote.error != 0) {
    lose();
    return;
  }
  pending_.erase(0, static_cast<size_t>(wrote.value));
  if (!pending_.empty() && waitRanOut()) lose();
}

}  // namespace logsift
