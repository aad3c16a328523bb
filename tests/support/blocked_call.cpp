#include "support/blocked_call.h"

#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

namespace logsift::testing {

int threadId() { return static_cast<int>(::gettid()); }

bool waitUntilInCall(int pid, int tid, long number, std::chrono::milliseconds timeout) {
  std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall";
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(path);
    if (!in) return false;
    // "running", or the call's number followed by its arguments.
    std::string first;
    in >> first;
    if (!first.empty() && first != "running" && std::stol(first) == number) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace logsift::testing
