// Printer echo: while it is on, every byte the console shows is appended
// to the spool file of printer port 1, through the file system seam, so
// that a spool that makes the run wait (a FIFO, a slow disk) is a wait a
// request can cut short like any other.
#pragma once
#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "textio/console_out.h"

namespace logsift {

class PrinterEcho final : public EchoSink {
 public:
  PrinterEcho(FileSystem& fs, std::string spoolPath) : fs_(fs), path_(std::move(spoolPath)) {}
  // Writes what is left and closes the spool.
  ~PrinterEcho() override;
  PrinterEcho(const PrinterEcho&) = delete;
  PrinterEcho& operator=(const PrinterEcho&) = delete;

  // Bytes go to the spool at each line end (LF) and whenever a block of
  // them has gathered; the spool is opened at the first such write. A
  // spool that cannot be opened or written loses the echo and nothing
  // else, and so does one that takes nothing for as long as the end of the
  // run waits for it; what a request cut short stays for the next write.
  void put(uint8_t byte) override;

 private:
  static constexpr size_t kBlock = 4096;
  void writeOut();
  void lose();

  FileSystem& fs_;
  std::string path_;
  std::string pending_;
  int fd_ = -1;
  bool failed_ = false;
};

}  // namespace logsift
