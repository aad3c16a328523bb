/*
 * Generates logs with keyword hits at a fixed spacing and checks extracts against the fixed layout
 * of a hit block: a head naming the keyword, a window of 200 bytes and a tail.
 */
#include "support/long_log.h"

namespace logsift::testing {

std::string logWithHits(size_t bytes, int every) {
  std::string log;
  // The loop stops after the line that reaches the size; lines are 60 or 61 bytes, so 64 spare
  // bytes cover the overshoot.
  log.reserve(bytes + 64);
  for (int i = 0; log.size() < bytes; ++i) {
    log += i % every == 0 ? "2026-01-02 12:00:00 host app: ERR something went wrong here\r\n"
                          : "2026-01-02 12:00:01 host app: plain line of nothing at all\r\n";
  }
  return log;
}

std::string longLog(size_t bytes) { return logWithHits(bytes, 3); }

namespace {

std::string head(std::string_view keyword) { return "< " + std::string(keyword) + " >\r\n \r\n>>>"; }
constexpr std::string_view kTail = "<<<\r\n \r\n";
constexpr size_t kWindow = 200;

}  // namespace

long wholeBlocks(std::string_view text, std::string_view keyword) {
  const std::string h = head(keyword);
  // For "ERR" this is 15 + 200 + 8 = 223 bytes, so 446 bytes can be two blocks and 445 give -1.
  // Empty text counts as 0 blocks.
  const size_t size = h.size() + kWindow + kTail.size();
  if (text.size() % size != 0) return -1;
  for (size_t at = 0; at < text.size(); at += size) {
    if (text.substr(at, h.size()) != h) return -1;
    if (text.substr(at + h.size() + kWindow, kTail.size()) != kTail) return -1;
  }
  return static_cast<long>(text.size() / size);
}

long blockHeads(std::string_view text, std::string_view keyword) {
  const std::string h = head(keyword);
  long count = 0;
  // Only heads are searched for, so a block cut short after its head still counts.
  for (size_t at = text.find(h); at != std::string_view::npos; at = text.find(h, at + 1)) ++count;
  return count;
}

}  // namespace logsift::testing
