// Any bytes as the keyword list file: the loader reads items until the
// end of the data or the 999th slot. It may end only with "Input past end
// of file" (spaces left without a line end) or "Out of string space", and
// every keyword is a piece of the file that the item rules allow.
#include <cstdint>
#include <string>

#include "base/fatal_error.h"
#include "broken.h"
#include "rig/text_io_rig.h"
#include "scan/keyword_list.h"

using namespace logsift;
using logsift::fuzz::broken;

namespace {

bool has(const std::string& s, char c) { return s.find(c) != std::string::npos; }

// The keyword's characters come from the file in order, after those of
// the keywords before it; `from` moves past the last character used.
bool takenInOrder(const std::string& data, const std::string& keyword, size_t& from) {
  for (char c : keyword) {
    size_t at = data.find(c, from);
    if (at == std::string::npos) return false;
    from = at + 1;
  }
  return true;
}

void checkKeyword(const std::string& keyword, const std::string& data, size_t& from) {
  if (has(keyword, '\0')) broken("a zero byte in a keyword");
  // Only a quoted item holds commas, line ends, or blanks at its edges,
  // and a quoted item never holds a double quote.
  bool quoted = has(keyword, ',') || has(keyword, '\r') || has(keyword, '\n') ||
                (!keyword.empty() && (keyword.front() == ' ' || keyword.front() == '\t' || keyword.back() == ' '));
  if (quoted && has(keyword, '"')) broken("a keyword that neither kind of item gives: " + keyword);
  if (!takenInOrder(data, keyword, from)) broken("a keyword that is not a piece of the file: " + keyword);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string file(reinterpret_cast<const char*>(bytes), size);
  const std::string data = file.substr(0, file.find('\x1a'));
  testing::TextIoRig rig({.keepOutput = false});
  rig.memory.put("/run/logsift.ini", file);
  KeywordList keywords(rig.pool);
  int failure = 0;
  try {
    keywords.load(rig.io);
  } catch (const FatalError& e) {
    failure = e.number;
  }
  if (failure != 0 && failure != 62 && failure != 14) broken("failure " + std::to_string(failure));
  // The end test found data, and the item found none but spaces.
  if (failure == 62 && (data.empty() || data.back() != ' ')) broken("62 with data left that is not all spaces");
  // Every keyword held and the item in hand take about three times the file's bytes.
  if (failure == 14 && data.size() < 16000) broken("14 for a small file");
  if (keywords.count() < 0 || keywords.count() > 999) broken("keyword count " + std::to_string(keywords.count()));
  size_t from = 0;
  for (int i = 1; i <= keywords.count(); ++i)
    checkKeyword(toStdString(rig.pool, keywords.keyword(i).value()), data, from);
  return 0;
}
