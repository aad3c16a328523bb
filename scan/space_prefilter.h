// Which spaces of a text can begin a hit, found many positions at a time.
//
// A hit at P needs text[P] to be a space and the bytes after it to begin
// like a keyword and its closing space: up to the first space among them,
// three bytes at most (so "ERROR" leads with "ERR", "A B" and "A" with
// "A ", the empty keyword and those that begin with a space with " ").
// The leads of the keyword set are kept in a table of 64K bits indexed by
// a hash, which may pass a little more than it should but never less.
// For small keyword sets a vector test comes first, on the first two
// bytes: each is split into its two nibbles, each nibble looks up a byte
// of eight bucket bits, and a position passes when the four lookups share
// a bucket. That is four table shuffles for 32 positions, so most spaces
// are dropped without being looked at one by one; the few that pass are
// checked against the table. Where a keyword set is so large or so spread
// that the buckets would pass many spaces, the test is left out. The table
// is never left out: a set of 999 keywords fills under 2% of it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scan/vector_width.h"

namespace logsift {

class SpacePrefilter {
 public:
  enum class Mode : uint8_t {
    kLeadTable,   // spaces followed by a keyword's lead
    kBuckets,     // the same, with the nibble-bucket test in front
  };
  // What to use; `automatic` picks by the keyword set and the machine.
  struct Choice {
    bool automatic = true;
    Mode mode = Mode::kLeadTable;
    VectorWidth width = VectorWidth::kPortable;
  };

  // `texts` are the keywords that can hit (99 characters at most).
  explicit SpacePrefilter(const std::vector<std::string>& texts);
  SpacePrefilter(const std::vector<std::string>& texts, Choice choice);

  Mode mode() const { return mode_; }
  VectorWidth width() const { return width_; }

  // The indices of the candidate spaces in text[from, to), ascending, into
  // `out`, which has room for one per position; returns their number. The
  // text must be readable up to to + 34.
  size_t gather(const uint8_t* text, size_t from, size_t to, uint32_t* out) const;

  // The share of pairs of common log bytes that the buckets let through:
  // what the mode is chosen by.
  double bucketShare() const;

 private:
  static constexpr int kBucketCount = 8;

  bool bucketsPass(uint8_t first, uint8_t second) const;
  bool makeBuckets(const std::vector<std::string>& texts);

  std::vector<uint64_t> leads_;  // 65,536 bits, by leadIndex
  // Per byte of the pair (0: first, 1: second), per nibble value, the
  // buckets with a pair whose low (high) nibble it is.
  uint8_t low_[2][16] = {};
  uint8_t high_[2][16] = {};
  Mode mode_ = Mode::kLeadTable;
  VectorWidth width_ = VectorWidth::kPortable;
};

}  // namespace logsift
