// The process's arguments. logsift takes none for a run: it asks for the
// log's name. Only --help and --version, each alone, are answered instead
// of a run; any other arguments are ignored with a note, so that scripts
// that pass some keep working.
#pragma once
#include <span>
#include <string>

namespace logsift {

struct CommandLine {
  enum class Request { Run, Help, Version };
  Request request = Request::Run;
  bool argumentsIgnored = false;  // a run that was given arguments
};

// `arguments` without the program's own name. Takes no memory, so that it
// may come before start-up knows that memory can be had.
CommandLine readCommandLine(std::span<const char* const> arguments);

// Answers --help or --version on `outputFd`: 0, or 1 when the descriptor
// refused the text.
int answerCommandLine(const CommandLine& line, int outputFd);

// What --help and --version write to standard output.
std::string usageText();
std::string versionText();

// The line on standard error before a run given arguments.
std::string ignoredArgumentsNote();

}  // namespace logsift
