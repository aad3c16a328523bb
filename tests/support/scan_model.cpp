#include "support/scan_model.h"

#include <cstdio>
#include <ctime>

namespace logsift::testing {

namespace {

constexpr size_t kWindow = 200;

std::string numberItem(long count) { return " " + std::to_string(count) + " "; }

// The summary line on the 80-column redirected console: the keyword, the
// zone (spaces, or a line end when too few columns remain), the count item
// (on a new line when it does not fit), the line end.
std::string consoleSummaryLine(const std::string& keyword, long count) {
  std::string out = redirected(keyword);
  int p = static_cast<int>(keyword.size());
  int n = 14 - p % 14;
  if (n + 14 <= 80 - p) {
    out.append(static_cast<size_t>(n), ' ');
    p += n;
  } else if (p > 0) {
    out += "\r\n";
    p = 0;
  }
  std::string number = numberItem(count);
  if (p > 0 && static_cast<int>(number.size()) > 80 - p) out += "\r\n";
  return out + number + "\r\n";
}

}  // namespace

std::string logCharacters(std::string_view logBytes) {
  return std::string(logBytes.substr(0, logBytes.find('\x1a')));
}

std::string redirected(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      out += "\r\n";
    } else if (c != '\0') {
      out += c;
    }
  }
  return out;
}

namespace {

// Every character read after the first window is upper-cased (a-z only);
// the flush appends spaces.
std::string windowedText(const std::string& chars) {
  std::string text = chars;
  for (size_t i = kWindow; i < text.size(); ++i)
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 32);
  text.append(kWindow, ' ');
  return text;
}

// The blocks and counts of the windows that begin at `starts` (0-based).
ModelRun windowsAt(const std::vector<std::string>& keywords, const std::string& text,
                   const std::vector<size_t>& starts) {
  ModelRun run;
  run.counts.assign(keywords.size(), 0);
  for (size_t s : starts) {
    std::string window = text.substr(s, kWindow);
    for (size_t j = 0; j < keywords.size(); ++j) {
      std::string padded = " " + keywords[j] + " ";
      if (padded.size() > 101 || window.compare(99, padded.size(), padded) != 0) continue;
      ++run.counts[j];
      const std::string lines[] = {"<" + padded + ">", " ", ">>>" + window + "<<<", " "};
      for (const std::string& line : lines) {
        run.screenBlocks += redirected(line) + "\r\n";
        run.extract += line + "\r\n";
      }
    }
  }
  return run;
}

}  // namespace

ModelRun modelScan(const std::vector<std::string>& keywords, std::string_view logBytes) {
  std::string chars = logCharacters(logBytes);
  size_t n = chars.size();
  // Window starts (0-based) that are tested: the loop tests 0 .. n-201 and
  // leaves the window completed by the last character untested; the flush
  // slides first, so it tests n-199 .. n.
  std::vector<size_t> starts;
  if (n == kWindow) {
    starts.push_back(0);
  } else {
    for (size_t s = 0; s + kWindow < n; ++s) starts.push_back(s);
    for (size_t s = n - 199; s <= n; ++s) starts.push_back(s);
  }
  ModelRun run = windowsAt(keywords, windowedText(chars), starts);
  if (n == kWindow) return run;
  for (size_t j = 0; j < keywords.size(); ++j) {
    if (run.counts[j] == 0) continue;
    run.screenSummary += consoleSummaryLine(keywords[j], run.counts[j]);
    run.summary += keywords[j] + std::string(14 - keywords[j].size() % 14, ' ') + numberItem(run.counts[j]) + "\r\n";
  }
  return run;
}

ModelRun modelScanArrived(const std::vector<std::string>& keywords, std::string_view arrived) {
  std::string chars(arrived);
  std::vector<size_t> starts;
  if (chars.size() >= kWindow) starts.push_back(0);
  for (size_t s = 1; s + kWindow < chars.size(); ++s) starts.push_back(s);
  return windowsAt(keywords, windowedText(chars), starts);
}

std::string writtenRecords(std::string_view extract) {
  return std::string(extract.empty() ? extract : extract.substr(0, (extract.size() - 1) / 512 * 512));
}

std::string modelDialogue(const std::vector<std::string>& keywords, std::string_view defaultName,
                          std::string_view answer) {
  std::string out;
  for (const std::string& k : keywords) out += redirected(k) + "\r\n";
  out += std::string(defaultName) + "\r\n";
  out += "Input Log Filename: (Default is " + std::string(defaultName) + ")\r\n";
  out += "? " + std::string(answer) + "\r\n";
  return out;
}

std::string modelNames(std::string_view inputName) {
  std::string stem(inputName.substr(0, inputName.size() - 4));
  return "Input Log File to be processed: " + std::string(inputName) + "\r\n" +
         "Output Extract File:            " + stem + ".out\r\n" +
         "Output Summary File:            " + stem + ".sum\r\n" + " \r\n";
}

std::string todaysDefaultName() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[48];
  std::snprintf(text, sizeof text, "19%02d%02d%02d.dat", (local.tm_year + 1900) % 100, local.tm_mon + 1,
                local.tm_mday);
  return text;
}

}  // namespace logsift::testing
