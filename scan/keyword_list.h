// The search keywords from "logsift.ini" and their hit counts.
//
// Invariants: slots 1..count() hold keywords in file order and never
// change after loading; count() <= 999; slot 0 is never used.
#pragma once
#include <array>
#include <string_view>

#include "textio/text_io.h"
#include "textio/text_string.h"

namespace logsift {

class KeywordList {
 public:
  static constexpr int kSlots = 1000;
  // In the working directory, looked up without regard to case.
  static constexpr std::string_view kFileName = "logsift.ini";

  explicit KeywordList(StringPool& pool);

  // Lines 4010 to 4080: loads the file on channel 1, echoing each keyword.
  void load(TextIo& io);
  void resetCounts();

  int count() const { return count_; }
  StrVar& keyword(int slot);
  float hits(int slot) const;
  // Adds 1 in single precision: a count stops growing at 16,777,216.
  void addHit(int slot);

 private:
  std::array<StrVar, kSlots> keywords_;
  std::array<float, kSlots> hits_{};
  int count_ = 0;
};

}  // namespace logsift
