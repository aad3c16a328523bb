/*
 * Reads the text files under /proc/PID, opening them afresh on each call, so each answer is a
 * snapshot and a process that vanishes gives a fallback value rather than an error.
 */
#include "support/proc_status.h"

#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace logsift::testing {

char threadState(int pid, int tid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The state follows the parenthesised command name, which may hold spaces.
  size_t close = line.rfind(')');
  // In "17 (a b) S 1" the last parenthesis is at 7 and the state at 9. A file that can't be opened
  // leaves the line empty and gives '?'.
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

std::string threadsOf(int pid) {
  std::string out;
  // With an error code, a missing task directory gives an empty loop instead of an exception.
  std::error_code gone;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", gone)) {
    std::string tid = task.path().filename().string();
    std::string name, call;
    std::getline(std::ifstream(task.path() / "comm"), name);
    std::ifstream(task.path() / "syscall") >> call;
    out += tid + " " + name + " " + threadState(pid, std::stoi(tid)) + " " + call + "\n";
  }
  return out.empty() ? "process " + std::to_string(pid) + " has gone\n" : out;
}

namespace {

// The field must include its colon, since the number is parsed right behind it; blanks before it
// and a unit such as kB after it are skipped.
long numberIn(const std::string& path, std::string_view field) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  return -1;
}

}  // namespace

long statusNumber(int pid, std::string_view field) {
  return numberIn("/proc/" + std::to_string(pid) + "/status", field);
}

long ioNumber(int pid, std::string_view field) { return numberIn("/proc/" + std::to_string(pid) + "/io", field); }

void waitUntilEnded(int pid) {
  siginfo_t info{};
  // WNOWAIT leaves the child a zombie, so its /proc entries can still be read.
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

}  // namespace logsift::testing
