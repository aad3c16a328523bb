#include "scan/keyword_list_check.h"

#include "textio/file_channel.h"

namespace logsift {

bool linesRunTogether(std::string_view listBytes) {
  std::string_view data = listBytes.substr(0, listBytes.find(static_cast<char>(kEndOfDataMark)));
  for (size_t at = data.find('\n'); at != std::string_view::npos; at = data.find('\n', at + 1)) {
    if (at == 0 || data[at - 1] != '\r') return true;
  }
  return false;
}

std::string mergedLinesWarning(std::string_view listBytes, std::string_view fileName) {
  if (!linesRunTogether(listBytes)) return {};
  // The fix is the README's: it gives every line one CR before its LF, and
  // changes nothing when run again.
  std::string name(fileName);
  return "logsift: " + name +
         " has lines ended by a line feed alone, which run together into one keyword; give it CR LF line ends: "
         "sed -i 's/\\r*$/\\r/' " +
         name + "\n";
}

}  // namespace logsift
