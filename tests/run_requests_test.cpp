// Who takes the run's requests: the taker run control registers for its
// lifetime, and without one a break or an end ends as a break.
#include <gtest/gtest.h>

#include "base/fatal_error.h"
#include "base/run_requests.h"
#include "base/statement_line.h"
#include "rig/text_io_rig.h"
#include "runctl/run_control.h"

namespace logsift::testing {
namespace {

// Exercises beginLine with a counting taker, with no taker and with a real RunControl. The taker
// swaps the pending bits for zero, so one call collects all requests made so far and the next line
// start finds none.
struct CountingTaker final : RequestTaker {
  void takeRequests() override {
    ++calls;
    taken |= g_run.pending.exchange(0);
  }
  int calls = 0;
  uint8_t taken = 0;
};

TEST(RunRequests, ALineStartHandsPendingRequestsToTheRegisteredTaker) {
  CountingTaker taker;
  setRequestTaker(&taker);
  beginLine(5);
  EXPECT_EQ(taker.calls, 0) << "nothing pending, nothing taken";
  g_run.pending.store(kRequestPause | kRequestBreak);
  beginLine(6);
  EXPECT_EQ(taker.calls, 1);
  EXPECT_EQ(taker.taken, kRequestPause | kRequestBreak);
  // The taker is a local object and the registration is global, so it is removed before the object
  // goes; the next test also asserts that none is registered.
  setRequestTaker(nullptr);
}

TEST(RunRequests, WithoutATakerABreakOrAnEndEndsAsABreakAndTheRestAreDropped) {
  ASSERT_EQ(requestTaker(), nullptr);
  // The last case combines two bits: the pause is dropped, but the end still breaks.
  const std::pair<uint8_t, bool> cases[] = {
      {kRequestBreak, true}, {kRequestEnd, true}, {kRequestPause, false}, {kRequestEcho, false},
      {kRequestRedraw, false}, {kRequestPause | kRequestEnd, true},
  };
  for (const auto& [request, breaks] : cases) {
    g_run.pending.store(request);
    bool broke = false;
    try {
      beginLine(7);
    } catch (const BreakEnd&) {
      broke = true;
    }
    EXPECT_EQ(broke, breaks) << int{request};
    EXPECT_EQ(g_run.pending.load(), 0) << int{request};
  }
}

TEST(RunRequests, RunControlTakesThemForItsLifetime) {
  // The rig outlives the inner block, so the taker's removal is due to the control's destruction
  // alone.
  TextIoRig rig;
  {
    RunControl control(rig.io, RunFlags{});
    EXPECT_EQ(requestTaker(), &control);
  }
  EXPECT_EQ(requestTaker(), nullptr);
}

}  // namespace
}  // namespace logsift::testing
