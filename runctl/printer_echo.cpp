#include "runctl/printer_echo.h"

namespace logsift {

PrinterEcho::~PrinterEcho() {
  if (file_ != nullptr) std::fclose(file_);
}

void PrinterEcho::put(uint8_t byte) {
  if (file_ == nullptr) {
    if (failed_) return;
    file_ = std::fopen(path_.c_str(), "ab");
    if (file_ == nullptr) {
      failed_ = true;
      return;
    }
  }
  std::fputc(byte, file_);
  if (byte == 0x0A) std::fflush(file_);
}

void PrinterEcho::flush() {
  if (file_ != nullptr) std::fflush(file_);
}

}  // namespace logsift
