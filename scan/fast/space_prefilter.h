// Which spaces of a text can begin a hit, found many positions at a time.
//
// A hit at P needs text[P] to be a space and the bytes after it to begin
// like a keyword and its closing space: up to the first space among them,
// three bytes at most (so "ERROR" leads with "ERR", "A B" and "A" with
// "A ", the empty keyword and those that begin with a space with " ").
// The leads of the keyword set are kept in a table of 64K bits indexed by
// a hash, which may pass a little more than it should but never less.
// For keyword sets of up to 128 leads a vector test comes first, on the
// first two bytes of the lead or on all three: each byte is split into its
// two nibbles, each nibble looks up a byte of eight bucket bits (the leads
// are gathered into eight buckets), and a position passes when all the
// lookups share a bucket. That is two table shuffles a byte for 32
// positions, so most spaces are dropped without being looked at one by
// one; the few that pass are checked against the table. Where the buckets
// would pass many spaces, the test is left out. The table is never left
// out: a set of 999 keywords fills under 2% of it.
//
// The text's letters count as folded (a-z as A-Z), whether they are yet or
// not: the table holds folded leads and the buckets take both cases of a
// letter, so that a text whose letters are folded only as they are read
// passes the same spaces as the folded text, and the folded text a few
// more than it needs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/vector_instructions.h"

namespace logsift {

class SpacePrefilter {
 public:
  enum class Mode : uint8_t {
    kLeadTable,   // spaces followed by a keyword's lead
    kPairBuckets,    // the same, with the nibble-bucket test of two bytes in front
    kTripleBuckets,  // the same, with a bucket test of three bytes
  };
  // What to use; what is left out suits the keyword set and the machine.
  struct Choice {
    std::optional<Mode> mode;
    std::optional<VectorWidth> width;
  };

  // `texts` are the keywords that can hit (99 characters at most).
  explicit SpacePrefilter(const std::vector<std::string>& texts);
  SpacePrefilter(const std::vector<std::string>& texts, Choice choice);

  Mode mode() const { return mode_; }
  VectorWidth width() const { return width_; }

  // The indices of the candidate spaces in text[from, to), ascending, into
  // `out`, which has room for one per position; returns their number. The
  // text must be readable before index to + 35.
  size_t gather(const uint8_t* text, size_t from, size_t to, uint32_t* out) const;

  // The share of pairs of common log bytes that the buckets' first two
  // bytes let through: what the mode is chosen by.
  double bucketShare() const;

 private:
  static constexpr int kBucketCount = 8;

  bool bucketsPass(uint8_t first, uint8_t second) const;
  bool makeBuckets(const std::vector<std::string>& texts);

  std::vector<uint64_t> leads_;  // 65,536 bits, by leadIndex
  // Per byte of the lead, per nibble value, the buckets with a lead whose
  // low (high) nibble it is there.
  uint8_t low_[3][16] = {};
  uint8_t high_[3][16] = {};
  Mode mode_ = Mode::kLeadTable;
  VectorWidth width_ = VectorWidth::kPortable;
};

}  // namespace logsift
