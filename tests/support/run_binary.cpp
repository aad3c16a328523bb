/*
 * Forks and executes the real binary with its standard streams on files or on descriptors the
 * caller supplies, then reaps it and turns its wait status into one number. The ways of starting a
 * run all end in the startLogsift that takes a Launch. The pid it returns is to be waited for
 * once, by finishLogsift, exitCodeOf or exitCodeWithin. By default input and output pass through
 * ".stdin" and ".stdout" in the scratch directory, so two such runs must not share a directory at
 * the same time.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/thread_guard.h"

namespace logsift::testing {

int startLogsift(const ScratchDir& dir, std::string_view input, const Launch& launch) {
  noteThreadedWork("runs the real binary");
  std::string inPath = dir.path() + "/.stdin";
  std::string outPath = dir.path() + "/.stdout";
  if (launch.stdinFd < 0) dir.write(".stdin", input);
  // Made before the fork: the child may only make async-signal-safe calls.
  std::vector<char*> argv{const_cast<char*>("logsift")};
  // These pointers borrow the strings of launch.arguments, which therefore must not change before
  // the fork; the child then has its own copy.
  for (const std::string& a : launch.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    // 126 tells of a directory that could not be entered, 127 below of a program that could not be
    // executed. _exit leaves out the exit handlers and stdio buffers copied from the test process,
    // whose pending output would otherwise appear twice.
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    int in = launch.stdinFd >= 0 ? launch.stdinFd : ::open(inPath.c_str(), O_RDONLY);
    int out = launch.stdoutFd >= 0 ? launch.stdoutFd : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    if (launch.stderrFd >= 0) ::dup2(launch.stderrFd, 2);
    // A descriptor of 0 to 2 is itself a standard stream and must stay open. Higher ones are
    // closed because a spare copy of a pipe's writing end would keep its reader from seeing the
    // end.
    if (in > 2) ::close(in);
    if (out > 2) ::close(out);
    if (launch.stderrFd > 2) ::close(launch.stderrFd);
    // The run's signals as a shell gives them to a job in front, whatever
    // the test process was started with.
    for (int sig : {SIGHUP, SIGINT}) ::signal(sig, SIG_DFL);
    // Called after the redirections and the signal resets, so it can override both, and a change
    // of user here cannot keep the files above from opening.
    if (launch.inChild != nullptr) launch.inChild(launch.context);
    // Neither call searches PATH: a relative name such as "./logsift" is found from the directory
    // entered above.
    if (launch.environment != nullptr) {
      ::execve(launch.binary, argv.data(), launch.environment);
    } else {
      ::execv(launch.binary, argv.data());
    }
    ::_exit(127);
  }
  return pid;
}

int startLogsift(const ScratchDir& dir, std::string_view input) { return startLogsift(dir, input, Launch{}); }

int startBinary(const std::string& binary, const ScratchDir& dir, std::string_view input, void (*inChild)(const void*),
                const void* arg) {
  Launch launch;
  launch.binary = binary.c_str();
  launch.inChild = inChild;
  launch.context = arg;
  return startLogsift(dir, input, launch);
}

// Gives 40000 to 59999: process 123456 gets 40000 + 3456 = 43456.
unsigned userOfItsOwn() { return 40000 + static_cast<unsigned>(::getpid()) % 20000; }

int openFifoForWriting(const std::string& path, std::chrono::milliseconds timeout) {
  for (auto start = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - start < timeout;) {
    // Without O_NONBLOCK the open itself would wait for a reader and the timeout could not act.
    // O_CLOEXEC keeps the descriptor out of programs started later, which would hold the FIFO open
    // after the test closes it.
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, 0);
      return fd;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return -1;
}

std::string copyForAnyUser(const ScratchDir& dir, const std::string& binary) {
  // Named as the program, for the tests that look for it by its name.
  std::filesystem::path copy = dir.file("logsift");
  std::filesystem::copy_file(binary, copy, std::filesystem::copy_options::overwrite_existing);
  // Mode 0755 whatever the source had, since copying may carry over permissions that shut other
  // users out.
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
  return "./logsift";
}

int exitCodeOf(int pid) {
  int status = 0;
  // A signal handled in the test process can interrupt the wait; without the retry, status would
  // still be 0 and read as a successful exit.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int exitCodeWithin(int pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    // The second wait, after the kill, reaps the process so that no zombie stays. The -1 cannot be
    // mistaken for an exit code, which is never negative.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string readAll(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the input; an error other than an interruption also ends the loop, and
    // what came before it is returned. The caller must have closed its own copy of a pipe's
    // writing end, or the end never comes.
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

RunResult finishLogsift(const ScratchDir& dir, int pid) {
  RunResult result;
  // The wait comes first, because the output file is complete only once the process has ended.
  result.exitCode = exitCodeOf(pid);
  result.stdoutBytes = dir.read(".stdout");
  ::unlink((dir.path() + "/.stdin").c_str());
  ::unlink((dir.path() + "/.stdout").c_str());
  return result;
}

RunResult runLogsift(const ScratchDir& dir, std::string_view input) {
  return finishLogsift(dir, startLogsift(dir, input));
}

NotedRun runLogsiftNoted(const ScratchDir& dir, std::string_view input, const std::vector<std::string>& arguments) {
  std::string errPath = dir.path() + "/.stderr";
  // O_CLOEXEC closes only this descriptor at the exec; the copy that dup2 makes as descriptor 2
  // does not inherit the flag.
  int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (err < 0) throw std::runtime_error("cannot create " + errPath);
  Launch launch;
  launch.stderrFd = err;
  launch.arguments = arguments;
  int pid = startLogsift(dir, input, launch);
  ::close(err);
  NotedRun run;
  run.result = finishLogsift(dir, pid);
  run.notes = dir.read(".stderr");
  ::unlink(errPath.c_str());
  return run;
}

bool waitForFile(const ScratchDir& dir, std::string_view name, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // With a timeout of zero the file is not looked at even once.
  while (std::chrono::steady_clock::now() < deadline) {
    if (dir.exists(name) && !dir.read(name).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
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
