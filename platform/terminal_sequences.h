// Every escape sequence logsift writes to the terminal and reads from it,
// and no others. ESC is 0x1B, CSI is ESC [, SS3 is ESC O, SP is a space;
// r, c, t, b and n stand for decimal numbers.
//
// Written by the display (textio/terminal_renderer.*):
//   CSI t ; b r      DECSTBM: scroll region rows t to b (the text area)
//   CSI r            DECSTBM: no region (the whole screen)
//   CSI r ; c H      CUP: cursor to row r, column c
//   CSI K            EL: erase the rest of the row
//   CSI 2 J          ED: erase the whole screen
//   CSI 0 m          SGR: default attributes (the display's attribute 7)
//   CSI ? 25 l       DECTCEM: cursor hidden
//   CSI ? 25 h       DECTCEM: cursor shown
//   CSI 3 SP q       DECSCUSR: blinking underline cursor (insert off)
//   CSI 1 SP q       DECSCUSR: blinking block cursor (insert on)
//   LF (0x0A)        on the text area's last row: scrolls it up one row
//   BEL (0x07)       the bell
// Written at start-up and at every end (platform/terminal_posix.*):
//   CSI 6 n          DSR: asks for the cursor position report
//   the restore sequence: ESC 7 (DECSC: keep the cursor), CSI r, ESC 8
//   (DECRC: the cursor back), CSI 0 m, CSI 0 SP q (DECSCUSR: the
//   terminal's own cursor shape), CSI ? 25 h
//
// Read from the terminal:
//   CSI r ; c R      CPR: the cursor position report (platform/terminal_posix.*)
// and the keys without a character (platform/key_decoder.*), each with an
// optional modifier m, after its number as "; m" (CSI 1 ; 5 D) or, in the
// older form, as its only number (SS3 5 D); m - 1 sums 1 Shift, 2 Alt,
// 4 Ctrl:
//   CSI A, B, C, D   Up, Down, Right, Left     CSI H, F   Home, End
//   SS3 A to D, H, F the same keys             CSI Z      Shift+Tab
//   SS3 P, Q, R, S   F1 to F4, and CSI P to S with a modifier
//   CSI n ~          n = 1 or 7 Home, 2 Ins, 3 Del, 4 or 8 End, 5 PgUp,
//                    6 PgDn, 11 to 15 F1 to F5, 17 to 21 F6 to F10,
//                    23, 24 F11, F12, 25, 26, 28, 29, 31 to 34 Shift+F3
//                    to Shift+F10
//   CSI [ A to E     F1 to F5 of the Linux console
//   SS3 j to y, M    the keypad in application mode: * + , - . / 0-9, Enter
//   ESC x            x (a letter, a digit, "-" or "=") with Alt; a lone
//                    ESC is the Esc key
// A cursor position report that comes after its question was given up is
// read as no key.
#pragma once
#include <array>
#include <cstddef>
#include <string_view>

namespace logsift::sequence {

inline constexpr char kEsc = '\x1b';
inline constexpr std::string_view kCsi = "\x1b[";
inline constexpr char kSs3 = 'O';  // after ESC
inline constexpr std::string_view kLinuxConsoleKey = "\x1b[[";

inline constexpr char kScrollRegion = 'r';  // the final of CSI t ; b r and CSI r
inline constexpr char kCursorTo = 'H';      // the final of CSI r ; c H
inline constexpr char kCursorReport = 'R';  // the final of CSI r ; c R
inline constexpr std::string_view kNoScrollRegion = "\x1b[r";
inline constexpr std::string_view kEraseRowRest = "\x1b[K";
inline constexpr std::string_view kEraseScreen = "\x1b[2J";
inline constexpr std::string_view kDefaultAttributes = "\x1b[0m";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
inline constexpr std::string_view kUnderlineCursor = "\x1b[3 q";
inline constexpr std::string_view kBlockCursor = "\x1b[1 q";
inline constexpr std::string_view kTerminalsCursor = "\x1b[0 q";
inline constexpr std::string_view kSaveCursor = "\x1b" "7";
inline constexpr std::string_view kRestoreCursor = "\x1b" "8";
inline constexpr std::string_view kAskCursorReport = "\x1b[6n";
inline constexpr char kScroll = '\n';
inline constexpr char kBell = '\a';

namespace detail {

struct Joined {
  std::array<char, 64> bytes{};
  size_t size = 0;
};

constexpr Joined restoreSequence() {
  Joined j;
  for (std::string_view part : {kSaveCursor, kNoScrollRegion, kRestoreCursor, kDefaultAttributes, kTerminalsCursor,
                                kShowCursor})
    for (char c : part) j.bytes[j.size++] = c;
  return j;
}

inline constexpr Joined kRestore = restoreSequence();

}  // namespace detail

// The scroll region back to the whole screen (the cursor kept), the
// attributes and the cursor shape back to the terminal's, the cursor shown.
inline constexpr std::string_view kRestore{detail::kRestore.bytes.data(), detail::kRestore.size};

}  // namespace logsift::sequence
