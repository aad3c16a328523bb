// The frame of a run, from line 1 on: the requests of the keyboard watch
// and the signals, and the three ends (normal end, numbered failure,
// break), each closing every channel and ending with exit code 0.
#pragma once
#include <cstddef>
#include <exception>
#include <functional>
#include <string>

#include "base/fatal_error.h"
#include "base/run_requests.h"
#include "textio/text_io.h"

namespace logsift {

inline constexpr size_t kFailureMessageRoom = 128;

struct RunFlags {
  bool inputRedirected = false;
  bool outputRedirected = false;
};

// Takes the run's requests for as long as it exists.
class RunControl final : public RequestTaker {
 public:
  RunControl(TextIo& io, RunFlags flags);
  ~RunControl();
  RunControl(const RunControl&) = delete;
  RunControl& operator=(const RunControl&) = delete;

  // Line 1 and everything after it: runs the run sequence and ends the run.
  // Returns the exit code (always 0).
  int run(const std::function<void()>& sequence);

  // Taken at a line start, in a wait for a key, after a wait a request cut
  // short; throws BreakEnd.
  void takeRequests() override;

  void setPrinterEcho(EchoSink* sink) { echoSink_ = sink; }

 private:
  void reportFailure(const FatalError& error);
  void breakEnd();
  bool closeAllReporting(bool& broke);
  void keyPrompt();
  void handBackTerminal();
  void waitWhilePaused();
  void takeTerminalRequests(uint8_t pending);
  void toggleEcho();

  TextIo& io_;
  RunFlags flags_;
  bool paused_ = false;
  bool printerEcho_ = false;
  bool endRequested_ = false;  // ended from outside: nobody to answer the key prompt
  EchoSink* echoSink_ = nullptr;
};

// The failure message, from its leading CR LF to its closing CR LF, into
// `out`, without taking memory; returns its length.
size_t formatFailure(const FatalError& error, char (&out)[kFailureMessageRoom]);

// Whether an exception of the system's means that memory or a thread could
// not be had: failure 7 "Out of memory".
bool isLackOfResources(const std::exception& e);

// Routes SIGINT to a break request, SIGTERM and SIGHUP to an end request,
// SIGWINCH and SIGCONT to a redraw, SIGTSTP to a stop.
void installBreakSignals();

}  // namespace logsift
