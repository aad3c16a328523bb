// logsift: keyword hits out of a text log. A run takes no arguments and
// ends with exit code 0; --help and --version are answered without one.
#include <span>

#include "app/command_line.h"
#include "app/start_up.h"

int main(int argc, char** argv) {
  using namespace logsift;
  // Reading the arguments asks nothing of the system, so the run still
  // catches its signals from its first moment on. --help and --version
  // come before the run's handlers: Ctrl+C ends them as any command.
  CommandLine line = readCommandLine(std::span<const char* const>(argv + 1, static_cast<size_t>(argc - 1)));
  if (line.request != CommandLine::Request::Run) return answerCommandLine(line, 1);
  RunSetup setup;
  setup.argumentsIgnored = line.argumentsIgnored;
  setup.checkKeywordList = true;
  return startAndRun(setup);
}
