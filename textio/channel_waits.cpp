#include "textio/channel_waits.h"

#include "base/fatal_error.h"
#include "base/statement_line.h"
#include "platform/run_signals.h"

namespace logsift {

void ChannelWaits::takeInterruption() {
  if (!onRunThread()) throw BreakEnd{};
  serviceRequests();
}

void ChannelWaits::takePendingRequests() {
  if (requestPending() && onRunThread()) serviceRequests();
}

// A write that stored some bytes before the signal reports them as a short
// write; only the interruption, asked while its deadline holds, tells it
// from a full disk.
ChannelWaits::Wrote ChannelWaits::writeWaiting(int fd, const uint8_t* data, size_t count) {
  if (limited_) setWaitDeadline(kEndingWaitMs);
  Wrote w;
  w.result = fs_.write(fd, data, count);
  w.cut = classifyError(w.result.error) == IoFailure::Interrupted ||
          (w.result.error == 0 && w.result.value < static_cast<long>(count) && waitInterrupted());
  if (limited_) clearWaitDeadline();
  return w;
}

bool ChannelWaits::endingRanOut() const { return limited_ && !runRequestPending(); }

}  // namespace logsift
