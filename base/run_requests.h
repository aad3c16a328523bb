// Taking the run's requests (break, pause, printer echo, an end, a redraw,
// a stop), which the keyboard watch and the signals post in `g_run`:
// at every line start with one pending, when a wait for a key is woken,
// and when a request cuts a wait of the file channels short.
//
// Run control takes them; it registers itself for the length of the run.
// With no taker registered (parts of the program run on their own, as in
// tests), a break or an end throws BreakEnd and the others are dropped.
// Requests are taken on the run's thread only.
#pragma once

namespace logsift {

class RequestTaker {
 public:
  // Takes the pending requests; throws BreakEnd on a break or an end.
  virtual void takeRequests() = 0;

 protected:
  ~RequestTaker() = default;
};

// `taker` takes the requests from now on; null: none does.
void setRequestTaker(RequestTaker* taker);
RequestTaker* requestTaker();

// Takes the pending requests through the registered taker.
void serviceRequests();

}  // namespace logsift
