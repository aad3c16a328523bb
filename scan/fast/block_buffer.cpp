/*
 * Packs hit blocks back to back into memory taken once, with a second array for their screen form
 * when asked for. Each added block records only its running end offset, so a block starts where
 * the one before it ends, and ranges, lookups and line splits are all derived from those offsets.
 */
#include "scan/fast/block_buffer.h"

#include <algorithm>

#include "scan/hit_block.h"
#include "textio/console_out.h"
#include "textio/redirected_bytes.h"

namespace logsift {

// A block's screen text is its four lines, each byte of them at most
// kMostRedirectedBytes, each with its line end: no more than that for each
// byte of its extract, which holds the same lines and line ends.
constexpr size_t kLongestScreenText = kMostRedirectedBytes * BlockBuffer::kLongestBlock;
static_assert(kRedirectedLineEnd.size() <= kMostRedirectedBytes * hit_block::kFileLineEnd.size());

BlockBuffer::BlockBuffer(size_t blocks, bool withScreen)
    : capacity_(blocks), extract_(std::make_unique_for_overwrite<uint8_t[]>(blocks * kLongestBlock)) {
  if (withScreen) screen_ = std::make_unique_for_overwrite<char[]>(blocks * kLongestScreenText);
  // Reserved, so that adding allocates nothing.
  extractEnds_.reserve(blocks);
  if (withScreen) screenEnds_.reserve(blocks);
}

// Dropping the ends is enough: the vectors keep their reserved room, and the next fill overwrites
// the old bytes from offset 0.
void BlockBuffer::clear() {
  extractEnds_.clear();
  screenEnds_.clear();
}

void BlockBuffer::add(std::string_view keyword, const uint8_t* window) {
  size_t at = extractStart(blocks());
  uint8_t* block = extract_.get() + at;
  size_t size = hit_block::makeFileBytes(block, keyword, window);
  extractEnds_.push_back(static_cast<uint32_t>(at + size));
  if (screen_ != nullptr) {
    std::span<const uint8_t> four[4];
    // The screen text is formed from the extract bytes just made, so both forms hold the same
    // lines.
    hit_block::splitLines(block, keyword.size(), four);
    size_t from = screenEnds_.empty() ? 0 : screenEnds_.back();
    screenEnds_.push_back(static_cast<uint32_t>(from + ConsoleOut::formLines(four, screen_.get() + from)));
  }
}

std::span<const uint8_t> BlockBuffer::extract(size_t from, size_t upto) const {
  size_t a = extractStart(from);
  return {extract_.get() + a, extractStart(upto) - a};
}

std::string_view BlockBuffer::screen(size_t from, size_t upto) const {
  size_t a = screenStart(from);
  return {screen_.get() + a, screenStart(upto) - a};
}

size_t BlockBuffer::blockHolding(size_t from, size_t upto, size_t offset) const {
  size_t absolute = extractStart(from) + offset;
  auto end = extractEnds_.begin() + static_cast<std::ptrdiff_t>(upto);
  // With ends 300, 610 and 900, from 1, upto 3 and offset 310, absolute is 610. That byte is the
  // first of block 2, so the end equal to it must be passed over, and the result is 2.
  auto holding = std::upper_bound(extractEnds_.begin() + static_cast<std::ptrdiff_t>(from), end, absolute);
  // An offset at or past the last end gives the last block; the range must not be empty.
  return std::min(upto - 1, static_cast<size_t>(holding - extractEnds_.begin()));
}

void BlockBuffer::linesOfBlock(size_t block, std::span<const uint8_t> (&four)[4]) const {
  size_t start = extractStart(block);
  // The keyword's length is not stored: it is what the block's size leaves after its fixed bytes.
  size_t keywordLength = extractEnds_[block] - start - hit_block::kBytesBeyondKeyword;
  hit_block::splitLines(extract_.get() + start, keywordLength, four);
}

}  // namespace logsift
