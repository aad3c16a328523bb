/*
 * Reads Linux's /proc to tell whether a thread of a process sleeps inside a given system call, and
 * polls until one does. Each poll tests the call number, then optionally the descriptor, then the
 * thread's state.
 */
#include "support/blocked_call.h"

#include "support/proc_status.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace logsift::testing {

namespace {

std::string taskFile(int pid, int tid, const char* name) {
  return "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/" + name;
}

bool descriptorNames(int pid, long fd, std::string_view target) {
  char link[4096];
  std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(path.c_str(), link, sizeof link);
  if (n <= 0) return false;
  // readlink adds no terminating zero, so the length comes from its result.
  std::string_view names(link, static_cast<size_t>(n));
  // A pipe's link reads like "pipe:[4711]", so it matches by prefix; other targets match by
  // suffix, without needing the full path.
  if (target == "pipe:") return names.starts_with("pipe:");
  return names.ends_with(target);
}

}  // namespace

int threadId() { return static_cast<int>(::gettid()); }

// Whether thread `tid` sleeps in the call, on the descriptor if one is named;
// false too when it has gone.
bool inCall(int pid, int tid, long number, std::string_view descriptor) {
  std::ifstream in(taskFile(pid, tid, "syscall"));
  if (!in) return false;
  // "running", or the call's number followed by its arguments in hexadecimal.
  std::string line;
  std::getline(in, line);
  std::istringstream fields(line);
  std::string first, argument;
  fields >> first >> argument;
  if (first.empty() || first == "running" || std::stol(first) != number) return false;
  // The first argument is taken as the descriptor, so name one only for calls that take it first,
  // such as read.
  if (!descriptor.empty() && !descriptorNames(pid, std::stol(argument, nullptr, 16), descriptor)) return false;
  return threadState(pid, tid) == 'S';
}

bool waitUntilInCall(int pid, int tid, long number, std::string_view descriptor, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  while (std::chrono::steady_clock::now() < deadline) {
    if (tid > 0) {
      if (inCall(pid, tid, number, descriptor)) return true;
    } else {
      std::error_code gone;
      for (const auto& task : std::filesystem::directory_iterator(tasks, gone)) {
        int each = std::stoi(task.path().filename().string());
        // The main thread's id equals the process id.
        if (tid == kAnyOtherThread && each == pid) continue;
        if (inCall(pid, each, number, descriptor)) return true;
      }
    }
    // Signal 0 delivers nothing and only tests existence, ending the wait early; an exited but
    // unreaped child still counts as existing.
    if (::kill(pid, 0) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace logsift::testing
