// Printer echo: while it is on, every byte the console shows is appended
// to the spool file of printer port 1.
#pragma once
#include <cstdio>
#include <string>

#include "textio/console_out.h"

namespace logsift {

class PrinterEcho final : public EchoSink {
 public:
  explicit PrinterEcho(std::string spoolPath) : path_(std::move(spoolPath)) {}
  ~PrinterEcho() override;
  PrinterEcho(const PrinterEcho&) = delete;
  PrinterEcho& operator=(const PrinterEcho&) = delete;

  // The spool file is opened at the first byte; a spool that cannot be
  // opened or written loses the echo and nothing else.
  void put(uint8_t byte) override;
  // Writes what is buffered; done when echo is switched off and at the end.
  void flush();

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

}  // namespace logsift
