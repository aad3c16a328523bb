// What a run must write, worked out from the rules of the scan and the
// reports alone, for comparing with the real binary's bytes. Written
// independently of the program: a plain string model of the window.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace logsift::testing {

struct ModelRun {
  std::string screenBlocks;  // the hit blocks as a redirected standard output shows them
  std::string extract;       // the extract file
  std::string screenSummary; // the summary lines on a redirected standard output
  std::string summary;       // the summary file
  std::vector<long> counts;  // per keyword, in list order
};

// The log's characters: its bytes up to the first 0x1A.
std::string logCharacters(std::string_view logBytes);

// The scan of a log of at least 200 characters. With exactly 200, only the
// first window is tested (the run then fails reading the next character).
ModelRun modelScan(const std::vector<std::string>& keywords, std::string_view logBytes);

// What the scan has written when `arrived` characters of a live log (no
// 0x1A among them) have come and it waits for the next: the blocks of
// every window tested by then, which are those the character after them
// has come for, and with exactly 200 the fill's window. No summary.
ModelRun modelScanArrived(const std::vector<std::string>& keywords, std::string_view arrived);

// The extract's bytes its channel has written out of `extract`: its whole
// 512-byte records, but for one that the last byte fills, which waits in
// the buffer until the next byte comes.
std::string writtenRecords(std::string_view extract);

// A text as a redirected standard output receives it: CR and LF each as
// CR LF, NUL dropped, every other byte unchanged.
std::string redirected(std::string_view text);

// The keyword echo, the default name, the prompt line and the answer as echoed after "? ".
std::string modelDialogue(const std::vector<std::string>& keywords, std::string_view defaultName,
                          std::string_view answer);
// After the screen is cleared: the three file names and the line of one space.
std::string modelNames(std::string_view inputName);

// "19", the year's last two digits, month and day, ".dat", from the local date now.
std::string todaysDefaultName();

}  // namespace logsift::testing
