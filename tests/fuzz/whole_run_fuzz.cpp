// Whole runs with standard input and output redirected, over any keyword
// list, any answer and any log: every run ends with exit code 0, either
// normally (extract and summary written) or with one failure message that
// names a statement line of the program, or with "*Break*".
//
// Input: the first byte is the length of the keyword list file, the
// second the length of the answer (which is followed by a carriage
// return); then the list, the answer, and the rest is the log, found
// under the default name 19980714.dat.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>

#include "fuzz_rig.h"
#include "runctl/messages.h"
#include "runctl/start_up.h"

using namespace logsift;
using logsift::fuzz::broken;

namespace {

const std::set<int> kStatementLines = {1,   3,   5,   6,   7,   8,   9,   10,  20,   30,   40,   50,   90,
                                       100, 105, 120, 205, 220, 240, 250, 260, 270,  310,  320,  330,  340,
                                       700, 706, 707, 708, 709, 710, 800, 2010, 2020, 2030, 2040, 2050, 4010,
                                       4020, 4030, 4040, 4050, 4060, 4070, 4080};

int memoryFile(const std::string& bytes) {
  int fd = ::memfd_create("fuzz-run", MFD_CLOEXEC);
  if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    broken("memfd write");
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

std::string contentsOf(int fd) {
  std::string bytes;
  char buffer[4096];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return bytes;
}

void checkFailureMessage(const std::string& screen, size_t tail) {
  // "\r\n" text " in line " N " of module LOGSIFT  at address " ...
  size_t in = screen.rfind(" in line ", tail);
  size_t start = screen.rfind("\r\n", in);
  if (in == std::string::npos || start == std::string::npos) broken("a failure message without its line");
  std::string text = screen.substr(start + 2, in - start - 2);
  std::string number = screen.substr(in + 9, tail - in - 9);
  bool known = false;
  for (int n = 1; n <= 255; ++n)
    if (messageText(n) == text) known = true;
  if (!known) broken("a failure message not in the catalogue: " + text);
  if (number.empty() || number.size() > 4 || number.find_first_not_of("0123456789") != std::string::npos ||
      kStatementLines.count(std::stoi(number)) == 0)
    broken("a failure at no statement line: " + number);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 2) return 0;
  size_t at = 2;
  size_t iniLength = std::min<size_t>(bytes[0], size - at);
  std::string ini(reinterpret_cast<const char*>(bytes + at), iniLength);
  at += iniLength;
  size_t answerLength = std::min<size_t>(bytes[1], size - at);
  std::string answer(reinterpret_cast<const char*>(bytes + at), answerLength);
  at += answerLength;
  std::string log(reinterpret_cast<const char*>(bytes + at), size - at);

  fuzz::MemoryFileSystem fs;
  fs.put("/run/logsift.ini", ini);
  fs.put("/run/19980714.dat", log);
  fuzz::FixedClock clock;
  int in = memoryFile(answer + "\r");
  int out = memoryFile("");
  RunSetup setup;
  setup.fileSystem = &fs;
  setup.clock = &clock;
  setup.inputFd = in;
  setup.outputFd = out;
  int exitCode = startAndRun(setup);
  std::string screen = contentsOf(out);
  ::close(in);
  ::close(out);

  if (exitCode != 0) broken("exit code " + std::to_string(exitCode));
  // Text of the run's own that would stand on the screen like a failure message.
  if (std::string(reinterpret_cast<const char*>(bytes), size).find("LOGSIFT") != std::string::npos) return 0;
  const std::string where = " of module LOGSIFT  at address ";
  size_t failure = screen.find(where);
  if (failure != std::string::npos) {
    if (screen.find(where, failure + where.size()) != std::string::npos) broken("two failure messages");
    checkFailureMessage(screen, failure);
    // The message is the last thing written: there is no key prompt.
    if (screen.size() != failure + where.size() + 11 || screen.compare(screen.size() - 2, 2, "\r\n") != 0)
      broken("text after the failure message");
  } else if (screen.find("*Break*") == std::string::npos) {
    if (!fs.contents("/run/19980714.out") || !fs.contents("/run/19980714.sum"))
      broken("a normal end without the extract and the summary");
  }
  return 0;
}
