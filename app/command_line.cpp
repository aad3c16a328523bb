/*
 * Sorts the process's arguments into a request and builds the texts that answer it. The result of
 * readCommandLine goes either to answerCommandLine, which writes the help or version text, or into
 * the run's setup, where argumentsIgnored has start-up write ignoredArgumentsNote.
 */
#include "app/command_line.h"

#include <string_view>

#include "platform/terminal_posix.h"

namespace logsift {

CommandLine readCommandLine(std::span<const char* const> arguments) {
  CommandLine line;
  // The size is tested first, since an empty span has no element 0 to look at; string_view
  // compares in place, without allocating.
  if (arguments.size() == 1 && std::string_view(arguments[0]) == "--help") {
    line.request = CommandLine::Request::Help;
  } else if (arguments.size() == 1 && std::string_view(arguments[0]) == "--version") {
    line.request = CommandLine::Request::Version;
  } else {
    // `--help x` ends here too: the request stays Run and argumentsIgnored becomes true. With no
    // arguments it stays false.
    line.argumentsIgnored = !arguments.empty();
  }
  return line;
}

int answerCommandLine(const CommandLine& line, int outputFd) {
  // Any request but Version gets the usage text, Run included, so the caller must sort out Run
  // first.
  std::string text = line.request == CommandLine::Request::Version ? versionText() : usageText();
  return writeAllBytes(outputFd, text) ? 0 : 1;
}

std::string usageText() {
  return "Usage: logsift\n"
         "       printf 'LOGNAME\\r' | logsift > screen.txt\n"
         "\n"
         "Pulls keyword hits out of a text log. logsift reads its keywords from\n"
         "logsift.ini in the current directory, one a line, each line ended by CR LF.\n"
         "It asks for the log's name (Enter takes the default, 19yymmdd.dat, from\n"
         "today's date; a redirected answer ends with a carriage return, \\r), then\n"
         "writes every hit with 200 characters of context to the screen and to\n"
         "NAME.out, and a count per keyword to NAME.sum, where NAME is the name typed\n"
         "less its last four characters: the files go next to the log. Names are read\n"
         "by 8-and-3 rules: alternatives.log is a bad name, a short link to it is not.\n"
         "\n"
         "Every run ends with exit status 0; the last line of the screen text tells\n"
         "how it ended.\n"
         "\n"
         "  --help     show this text\n"
         "  --version  show the version\n"
         "\n"
         "The manual page has every rule: man logsift\n";
}

// LOGSIFT_VERSION is the project's version, given by the build.
std::string versionText() { return std::string("logsift ") + LOGSIFT_VERSION + "\n"; }

std::string ignoredArgumentsNote() {
  return "logsift: takes no arguments and asks for the log's name (printf 'app.log\\r' | logsift); "
         "the arguments are ignored\n";
}

}  // namespace logsift
