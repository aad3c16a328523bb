// The real binary on a real terminal: a detached tmux session of 80x25
// started in a directory, typed into with send-keys, read with capture-pane.
#pragma once
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "support/patience.h"

namespace logsift::testing {

bool tmuxAvailable();

class TmuxSession {
 public:
  // Starts `command` (run by sh) in `directory` in an 80x25 pane.
  TmuxSession(const std::string& directory, const std::string& command, int columns = 80, int rows = 25);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // tmux send-keys arguments, e.g. {"app.log", "Enter"} or {"-l", "text"}.
  void sendKeys(const std::vector<std::string>& keys);
  // The pane's rows, trailing blanks removed per row.
  std::vector<std::string> screen();
  std::string screenText();
  // Waits until the pane shows `text` somewhere; false on timeout. The
  // deadlines only end a test that would hang; on a loaded machine the
  // event may take long.
  bool waitFor(std::string_view text, std::chrono::milliseconds timeout = kPatience);
  // Whether the pane's command is still running.
  bool running();
  // Waits until the command has ended; false on timeout.
  bool waitForExit(std::chrono::milliseconds timeout = kPatience);
  // A tmux format expanded for the pane, e.g. "#{cursor_flag}".
  std::string format(const std::string& pattern);
  // Waits until `pattern` expands to `value`; false on timeout.
  bool waitForFormat(const std::string& pattern, const std::string& value,
                     std::chrono::milliseconds timeout = kPatience);
  // From now on, everything the pane's program writes is appended to `path`.
  void pipeOutput(const std::string& path);
  // Gives the window, and so the pane, a new size; its program gets SIGWINCH.
  void resize(int columns, int rows);
  // Closes the terminal, as closing its window does: the pane's programs get SIGHUP.
  void close();
  // The pid of the process in the pane.
  int panePid();
  // The pid of the logsift process the pane's shell runs, or -1.
  int logsiftPid();
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::string socket_;
};

// Runs a shell command and returns its standard output.
std::string shellOutput(const std::string& command);

// The end-of-run key prompt is on the screen and past its settling wait,
// which discards what is typed in it: the next key typed answers it. The
// program shows the cursor once it takes the key.
bool waitForKeyPrompt(TmuxSession& tmux);

// The run is paused: the program shows the cursor while it holds the run,
// and hides it again for the output once a key has let the run go on.
bool waitForPause(TmuxSession& tmux);
bool waitForResume(TmuxSession& tmux);

}  // namespace logsift::testing
