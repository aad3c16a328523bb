/*
 * Asks a terminal for its size and cursor position, words the start-up warnings, and writes the
 * restore sequence. A cursor query picks a readable descriptor, turns off line mode, sends the
 * question, polls until a deadline, and then puts the saved settings back. Arming, disarming and
 * restoring share one atomic descriptor, so a signal handler can restore the terminal without
 * taking a lock.
 */
#include "platform/terminal_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/terminal_sequences.h"
#include "platform/terminfo.h"

namespace logsift {

namespace {

// -1 means that no terminal is armed.
std::atomic<int> g_armedFd{-1};
// A handler may interrupt a store to g_armedFd; an atomic built on a lock could then deadlock, so
// such a platform fails to build.
static_assert(std::atomic<int>::is_always_lock_free);

bool sameTerminal(int a, int b) {
  struct stat sa{}, sb{};
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  // st_rdev means something for device nodes only, so pipes and regular files never match, even
  // with themselves.
  return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

bool readable(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  // The access mode is a field, not a set of flags: O_RDONLY is 0 on Linux, so it has to be masked
  // and compared.
  return flags >= 0 && (flags & O_ACCMODE) != O_WRONLY;
}

// A descriptor from which the answer of the terminal on outFd can be read;
// `opened` tells whether the caller must close it.
int answerDescriptor(int outFd, int inFd, bool& opened) {
  opened = false;
  if (readable(outFd)) return outFd;
  if (::isatty(inFd) == 1 && sameTerminal(inFd, outFd)) return inFd;
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (!sameTerminal(fd, outFd)) {
    ::close(fd);
    return -1;
  }
  opened = true;
  return fd;
}

}  // namespace

bool writeAllBytes(int fd, std::string_view bytes) noexcept {
  const char* data = bytes.data();
  size_t size = bytes.size();
  // write may take only part of the bytes, so the loop goes on from where it stopped. Empty input
  // succeeds without a call.
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

namespace {

std::optional<CursorPosition> askCursor(int outFd, int readFd, std::chrono::milliseconds timeout) {
  int pending = 0;
  // Waiting input would be read below as part of the answer and lost to the program, so the
  // question is not sent.
  if (::ioctl(readFd, FIONREAD, &pending) == 0 && pending > 0) return std::nullopt;
  if (!writeAllBytes(outFd, sequence::kAskCursorReport)) return std::nullopt;
  std::string answer;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Recomputed on each turn, so signals and partial answers do not extend the wait. The check
    // below also keeps a negative timeout, which means forever, from poll.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{readFd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[64];
    ssize_t n = ::read(readFd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return std::nullopt;
    answer.append(buffer, static_cast<size_t>(n));
    // A report may come in pieces, such as ESC [ 12 ; and then 40 R, so everything gathered so far
    // is parsed again.
    if (auto position = parseCursorReport(answer)) return position;
    if (answer.size() > 256) return std::nullopt;
  }
}

}  // namespace

// A failed ioctl, as on a pipe, gives the default zeros.
TerminalSize terminalSize(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return {};
  return {ws.ws_row, ws.ws_col};
}

std::optional<CursorPosition> parseCursorReport(std::string_view bytes) {
  using sequence::kCsi;
  // In "x", ESC [ 12;40R the search starts at index 1, reads 12 up to the semicolon and 40 up to
  // the R, and gives row 12, column 40. A candidate that fails, such as an arrow key's ESC [ A,
  // moves the search to the next CSI.
  for (size_t start = bytes.find(kCsi); start != std::string_view::npos; start = bytes.find(kCsi, start + 1)) {
    size_t i = start + kCsi.size();
    int values[2] = {0, 0};
    bool ok = true;
    for (int k = 0; k < 2 && ok; ++k) {
      size_t first = i;
      // Five digits at most keep the value within 99999, so it cannot overflow; a sixth digit
      // fails the separator test.
      while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && i - first < 5) {
        values[k] = values[k] * 10 + (bytes[i] - '0');
        ++i;
      }
      char want = k == 0 ? ';' : sequence::kCursorReport;
      ok = i > first && i < bytes.size() && bytes[i] == want;
      ++i;
    }
    if (ok && values[0] > 0 && values[1] > 0) return CursorPosition{values[0], values[1]};
  }
  return std::nullopt;
}

std::optional<CursorPosition> queryCursorPosition(int outFd, int inFd, std::chrono::milliseconds timeout) {
  bool opened = false;
  int readFd = answerDescriptor(outFd, inFd, opened);
  if (readFd < 0) return std::nullopt;
  std::optional<CursorPosition> position;
  termios saved{};
  if (::tcgetattr(readFd, &saved) == 0) {
    // The answer must neither wait for a line end nor be echoed.
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // With both at 0 a read returns at once, which leaves all the waiting to poll and its
    // deadline.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // TCSANOW keeps input already queued; TCSAFLUSH would discard it before askCursor could notice
    // it.
    if (::tcsetattr(readFd, TCSANOW, &raw) == 0) {
      position = askCursor(outFd, readFd, timeout);
      ::tcsetattr(readFd, TCSANOW, &saved);
    }
  }
  if (opened) ::close(readFd);
  return position;
}

std::string narrowTerminalWarning(int terminalColumns, int displayColumns) {
  // Zero columns means an unknown width, which gives no warning.
  if (terminalColumns <= 0 || terminalColumns >= displayColumns) return {};
  return "logsift: the terminal is " + std::to_string(terminalColumns) + " columns wide; the display needs " +
         std::to_string(displayColumns) + ", so its rows are cut at column " + std::to_string(terminalColumns) +
         "\n";
}

std::string dumbTerminalWarning(const char* term, const std::vector<std::string>& terminfoDirectories) {
  if (term == nullptr) return {};
  std::string_view name(term);
  if (name != "dumb" && cursorMotionOf(name, terminfoDirectories) != CursorMotion::Cannot) return {};
  // The name as the line shows it: TERM is the environment's, not ours to
  // send to a terminal unchanged.
  std::string shown;
  // Spaces, control bytes and bytes from 0x7F up become "?", whether char is signed or not.
  for (char c : name) shown += c > ' ' && c < 0x7F ? c : '?';
  return "logsift: the terminal (TERM=" + shown +
         ") cannot move the cursor; the display needs an ANSI terminal, or a redirected standard output for "
         "plain text\n";
}

std::string dumbTerminalWarning() { return dumbTerminalWarning(std::getenv("TERM"), terminfoDirectories()); }

std::string_view terminalRestoreSequence() noexcept { return sequence::kRestore; }

void writeTerminalRestore(int fd) noexcept { writeAllBytes(fd, terminalRestoreSequence()); }

// Only the number is stored, so the descriptor must stay open until it is disarmed or restored.
void armTerminalRestore(int fd) noexcept { g_armedFd.store(fd); }

void disarmTerminalRestore() noexcept { g_armedFd.store(-1); }

void restoreArmedTerminal() noexcept {
  // Taking and clearing in one step lets only one caller write per arming, even when a signal
  // handler interrupts another restore.
  int fd = g_armedFd.exchange(-1);
  if (fd >= 0) writeTerminalRestore(fd);
}

}  // namespace logsift
