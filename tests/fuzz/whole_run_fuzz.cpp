// Whole runs with standard input and output redirected, over any keyword
// list, any answer and any log: every run ends with exit code 0, either
// normally (extract and summary written) or with one failure message that
// names a statement line of the program and ends the screen, or with
// "*Break*".
//
// Input: the first byte is the length of the keyword list file, the
// second the length of the answer (which is followed by a carriage
// return); then the list, the answer, and the rest is the log, found
// under the default name 19980714.dat.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/messages.h"
#include "base/statement_lines.h"
#include "broken.h"
#include "rig/memory_file_system.h"
#include "rig/whole_run.h"

using namespace logsift;
using logsift::fuzz::broken;

namespace {

bool isHexAddress(const std::string& text) {
  if (text.size() != 9 || text[4] != ':') return false;
  for (size_t i = 0; i < 9; ++i)
    if (i != 4 && std::string_view("0123456789ABCDEF").find(text[i]) == std::string_view::npos) return false;
  return true;
}

// The end of the run as the screen's last line tells it: a failure
// message ends with its address, "*Break*" stands alone at the end, and
// every other last line (a summary line, a hit block, the file names)
// ends otherwise.
enum class Ending { Normal, Failure, Break };

Ending endingOf(const std::string& screen) {
  const std::string where = " of module LOGSIFT  at address ";
  if (screen.size() >= 7 && screen.compare(screen.size() - 7, 7, "*Break*") == 0) return Ending::Break;
  if (screen.size() < 2 || screen.compare(screen.size() - 2, 2, "\r\n") != 0) return Ending::Normal;
  size_t start = screen.rfind("\r\n", screen.size() - 3);
  if (start == std::string::npos) return Ending::Normal;
  std::string line = screen.substr(start + 2, screen.size() - start - 4);
  if (line.size() < where.size() + 9 || !isHexAddress(line.substr(line.size() - 9)) ||
      line.compare(line.size() - 9 - where.size(), where.size(), where) != 0)
    return Ending::Normal;
  size_t in = line.rfind(" in line ");
  if (in == std::string::npos) broken("a failure message without its line: " + line);
  std::string text = line.substr(0, in);
  std::string number = line.substr(in + 9, line.size() - 9 - where.size() - in - 9);
  bool known = false;
  for (int n = 1; n <= 255; ++n)
    if (messageText(n) == text) known = true;
  if (!known) broken("a failure message not in the catalogue: " + text);
  if (number.empty() || number.size() > 4 || number.find_first_not_of("0123456789") != std::string::npos ||
      !isStatementLine(std::stoi(number)))
    broken("a failure at no statement line: " + number);
  return Ending::Failure;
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

  testing::MemoryFileSystem fs;
  fs.put("/run/logsift.ini", ini);
  fs.put("/run/19980714.dat", log);
  testing::RunResult run = testing::runWhole(answer + "\r", {.fileSystem = &fs});
  const std::string& screen = run.stdoutBytes;
  int exitCode = run.exitCode;

  if (exitCode != 0) broken("exit code " + std::to_string(exitCode));
  // The answer may name the keyword list as the log, so any extract and summary will do.
  std::vector<std::string> names;
  fs.listDirectory("/run", names);
  bool extract = false;
  bool summary = false;
  for (const std::string& name : names) {
    extract = extract || (name.size() >= 4 && name.compare(name.size() - 4, 4, ".out") == 0);
    summary = summary || (name.size() >= 4 && name.compare(name.size() - 4, 4, ".sum") == 0);
  }
  if (endingOf(screen) == Ending::Normal && (!extract || !summary))
    broken("a normal end without the extract and the summary");
  return 0;
}
