#include "support/run_binary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace logsift::testing {

ScratchDir::ScratchDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "logsift-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void ScratchDir::write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ScratchDir::read(std::string_view name) const {
  std::ifstream in(file(name), std::ios::binary);
  if (!in) return "<absent>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ScratchDir::exists(std::string_view name) const { return std::filesystem::exists(file(name)); }

int startLogsift(const ScratchDir& dir, std::string_view input) {
  return startBinary(LOGSIFT_BINARY, dir, input, nullptr, nullptr);
}

int startBinary(const std::string& binary, const ScratchDir& dir, std::string_view input, void (*inChild)(const void*),
                const void* arg) {
  std::string inPath = dir.path() + "/.stdin";
  std::string outPath = dir.path() + "/.stdout";
  dir.write(".stdin", input);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    int in = ::open(inPath.c_str(), O_RDONLY);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::close(in);
    ::close(out);
    if (inChild != nullptr) inChild(arg);
    ::execl(binary.c_str(), "logsift", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

RunResult finishLogsift(const ScratchDir& dir, int pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  RunResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.stdoutBytes = dir.read(".stdout");
  ::unlink((dir.path() + "/.stdin").c_str());
  ::unlink((dir.path() + "/.stdout").c_str());
  return result;
}

RunResult runLogsift(const ScratchDir& dir, std::string_view input) {
  return finishLogsift(dir, startLogsift(dir, input));
}

std::string iniLines(std::initializer_list<std::string_view> keywords) {
  std::string text;
  for (std::string_view k : keywords) {
    text += k;
    text += "\r\n";
  }
  return text;
}

}  // namespace logsift::testing
