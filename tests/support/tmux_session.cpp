/*
 * Drives the program in a detached tmux server and observes it through shell commands, tmux for
 * the screen and cursor, ps for the processes. Every session has its own socket, so its commands
 * reach no other tmux server. The waits poll until a deadline, each look starting new processes.
 * The session's methods do not check the exit status of these commands.
 */
#include "support/tmux_session.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <tuple>

#include "support/thread_guard.h"

namespace logsift::testing {

namespace {

// Makes one shell word of any text. A quote inside closes the string, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'.
std::string quote(std::string_view s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

}  // namespace

// Collects standard output only and returns when the command closes it, so the command must end by
// itself. Empty when it could not be started.
std::string shellOutput(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  ::pclose(p);
  return out;
}

bool tmuxAvailable() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

TmuxSession::TmuxSession(const std::string& directory, const std::string& command, int columns, int rows) {
  noteThreadedWork("runs the real binary at a terminal");
  static std::atomic<int> counter{0};
  // The process id keeps test processes running side by side apart, the counter the sessions
  // within one: process 4242 begins with logsift4242_0.
  name_ = "logsift" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  socket_ = "/tmp/" + name_ + ".sock";
  // The sleep keeps the pane alive after the program ends, so that its last screen can still be
  // read. An empty configuration keeps the user's own tmux settings out.
  std::string cmd = "tmux -S " + socket_ + " -f /dev/null new-session -d -s " + name_ + " -x " +
                    std::to_string(columns) + " -y " + std::to_string(rows) + " -c " + quote(directory) +
                    " " + quote("TERM=xterm-256color LANG=C.UTF-8 " + command + "; sleep 30");
  std::system(cmd.c_str());
  // The status line would take a row of the window; the resize comes after it is off, so that the
  // pane gets all the rows asked for.
  std::system(("tmux -S " + socket_ + " set-option -g status off >/dev/null 2>&1").c_str());
  std::system(("tmux -S " + socket_ + " resize-window -t " + name_ + " -x " + std::to_string(columns) + " -y " +
               std::to_string(rows) + " >/dev/null 2>&1")
                  .c_str());
}

TmuxSession::~TmuxSession() {
  // May follow close(): the complaint about a server already gone is discarded.
  std::system(("tmux -S " + socket_ + " kill-server >/dev/null 2>&1").c_str());
  ::unlink(socket_.c_str());
}

void TmuxSession::sendKeys(const std::vector<std::string>& keys) {
  std::string cmd = "tmux -S " + socket_ + " send-keys -t " + name_;
  // Each key is an argument of its own, since tmux takes a whole argument such as Enter as a key's
  // name and sends other text as characters.
  for (const std::string& k : keys) cmd += " " + quote(k);
  std::system(cmd.c_str());
}

std::vector<std::string> TmuxSession::screen() {
  std::string text = shellOutput("tmux -S " + socket_ + " capture-pane -p -t " + name_);
  std::vector<std::string> rows;
  size_t start = 0;
  // The line end after the last row yields one more, empty entry: "a\nb\n" gives "a", "b" and "".
  // The trimming after the loop removes empty rows at the bottom only while there are more than
  // 25, so a 25-row screen comes back as 25 entries.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string row = text.substr(start, nl - start);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
    start = nl + 1;
    if (nl == text.size()) break;
  }
  while (!rows.empty() && rows.back().empty() && rows.size() > 25) rows.pop_back();
  return rows;
}

std::string TmuxSession::screenText() {
  return shellOutput("tmux -S " + socket_ + " capture-pane -p -t " + name_);
}

bool TmuxSession::waitFor(std::string_view text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // The rows are joined by line ends here, so a text that wraps onto the next row is not found.
    if (screenText().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string TmuxSession::format(const std::string& pattern) {
  // tmux replaces variables such as #{cursor_flag} in the pattern. The line end it prints is
  // removed, or the comparison in waitForFormat would fail.
  std::string out = shellOutput("tmux -S " + socket_ + " display-message -p -t " + name_ + " " + quote(pattern));
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool TmuxSession::waitForFormat(const std::string& pattern, const std::string& value,
                                std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (format(pattern) == value) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void TmuxSession::pipeOutput(const std::string& path) {
  // Quoted twice because two shells read it: the one that starts tmux and the one in which tmux
  // runs cat. With -o, a second call while the pipe is open closes it.
  std::system(("tmux -S " + socket_ + " pipe-pane -o -t " + name_ + " " + quote("cat >> " + quote(path))).c_str());
}

void TmuxSession::resize(int columns, int rows) {
  std::system(("tmux -S " + socket_ + " resize-window -t " + name_ + " -x " + std::to_string(columns) + " -y " +
               std::to_string(rows) + " >/dev/null 2>&1")
                  .c_str());
}

void TmuxSession::close() { std::system(("tmux -S " + socket_ + " kill-server >/dev/null 2>&1").c_str()); }

int TmuxSession::panePid() {
  std::string out = shellOutput("tmux -S " + socket_ + " list-panes -t " + name_ + " -F '#{pane_pid}'");
  return std::atoi(out.c_str());
}

int TmuxSession::logsiftPid() {
  // Among the pane's descendants: its shell may run an interactive shell in turn.
  std::istringstream table(shellOutput("ps -e -o pid=,ppid=,comm="));
  std::vector<std::tuple<int, int, std::string>> processes;
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    int pid = 0, parent = 0;
    std::string name;  // may hold spaces ("tmux: server"): the rest of the line
    // Skips a line that does not begin with two numbers.
    if (!(fields >> pid >> parent)) continue;
    std::getline(fields >> std::ws, name);
    processes.emplace_back(pid, parent, name);
  }
  std::vector<int> ancestors{panePid()};
  // The list grows while it is walked, level by level, so it is indexed: push_back could
  // invalidate an iterator. With pane 100, a shell 101 below it and logsift 102 below that, the
  // first round adds 101 and the second returns 102.
  for (size_t i = 0; i < ancestors.size(); ++i) {
    for (const auto& [child, of, command] : processes) {
      if (of != ancestors[i]) continue;
      if (command == "logsift") return child;
      ancestors.push_back(child);
    }
  }
  return -1;
}

// Judged by the process and not by the pane, which outlives the program by its sleep.
bool TmuxSession::running() { return logsiftPid() > 0; }

bool TmuxSession::waitForExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Also true when the program has not started yet, so a caller first waits for some sign of it.
    if (!running()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool waitForKeyPrompt(TmuxSession& tmux) {
  // The cursor is looked at only once the text is there, so a cursor shown earlier does not count.
  // Each wait has its own timeout, and the second is left out when the first fails.
  return tmux.waitFor("Hit any key to return to system") && tmux.waitForFormat("#{cursor_flag}", "1");
}

// tmux reports cursor_flag as 1 while the cursor is shown and 0 while it is hidden; a pause is
// told from a resumed run by that alone.
bool waitForPause(TmuxSession& tmux) { return tmux.waitForFormat("#{cursor_flag}", "1"); }

bool waitForResume(TmuxSession& tmux) { return tmux.waitForFormat("#{cursor_flag}", "0"); }

}  // namespace logsift::testing
