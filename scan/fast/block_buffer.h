// Hit blocks made ready for writing: their extract bytes one after another
// and, where standard output takes the screen text as bytes, that text
// too. Where each block ends in both is kept, so that a write that fails
// partway can tell which blocks the screen shows. Filled by one thread,
// then written by another, never both at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "scan/hit_block.h"

namespace logsift {

class BlockBuffer {
 public:
  // The most bytes one block takes in the extract: the longest keyword's.
  static constexpr size_t kLongestBlock = hit_block::fileBytes(kLongestKeyword);

  BlockBuffer() = default;
  // Room for `blocks` of the longest kind; the screen text as well when
  // `withScreen`. Throws std::bad_alloc. Pages are touched only as used.
  BlockBuffer(size_t blocks, bool withScreen);

  bool withScreen() const { return screen_ != nullptr; }
  size_t blocks() const { return extractEnds_.size(); }
  bool full() const { return blocks() == capacity_; }
  void clear();

  // Makes the block of `keyword` and the 200 window bytes; there must be room.
  void add(std::string_view keyword, const uint8_t* window);

  // The extract bytes and screen text of blocks [from, upto).
  std::span<const uint8_t> extract(size_t from, size_t upto) const;
  std::string_view screen(size_t from, size_t upto) const;
  // The first of blocks [from, upto) whose extract bytes reach past `offset`
  // from the start of block `from`.
  size_t blockHolding(size_t from, size_t upto, size_t offset) const;
  // The block's four lines, without their line ends.
  void linesOfBlock(size_t block, std::span<const uint8_t> (&lines)[4]) const;

 private:
  size_t extractStart(size_t block) const { return block == 0 ? 0 : extractEnds_[block - 1]; }
  size_t screenStart(size_t block) const { return block == 0 ? 0 : screenEnds_[block - 1]; }

  size_t capacity_ = 0;
  std::unique_ptr<uint8_t[]> extract_;
  std::unique_ptr<char[]> screen_;
  std::vector<uint32_t> extractEnds_;
  std::vector<uint32_t> screenEnds_;
};

}  // namespace logsift
