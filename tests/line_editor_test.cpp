/*
 * Runs the line editor on scripted keys and compares the line it returns, the bytes standard
 * output gets and, on a modelled display, the rows and the cursor. A script is queued on the rig's
 * keyboard before editLine is called, and normally ends with Enter, which ends the entry. Keys
 * typed slowly arrive one by one, while keys typed ahead arrive as a run that the editor may
 * gather into a group. Tests that look at the screen during the entry hang a function on the
 * keyboard's atPause, which runs as the editor waits for a key, so the snapshots line up with the
 * script.
 */
#include "textio/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fatal_error.h"
#include "base/statement_line.h"
#include "rig/text_io_rig.h"

namespace logsift::testing {
namespace {

const Key kEnter{0x0D, 0}, kBackspace{0x08, 0}, kTab{0x09, 0}, kEsc{0x1B, 0}, kCtrlT{0x14, 0}, kCtrlJ{0x0A, 0},
    kCtrlC{0x03, 0};
const Key kLeft = extended(keycode::kLeft), kRight = extended(keycode::kRight), kHome = extended(keycode::kHome),
          kEnd = extended(keycode::kEnd), kIns = extended(keycode::kIns), kDel = extended(keycode::kDel),
          kCtrlLeft = extended(keycode::kCtrlLeft), kCtrlRight = extended(keycode::kCtrlRight),
          kCtrlEnd = extended(keycode::kCtrlEnd), kF1 = extended(keycode::kF1), kF12 = extended(keycode::kF12);
// Gives the control code by subtracting 0x40: 'H' (0x48) becomes 0x08, the same key value as
// kBackspace, and ']' (0x5D) becomes 0x1D. The letter must be a capital or one of the signs from
// '@' to '_'.
Key ctrl(char letter) { return Key{static_cast<uint8_t>(letter - '@'), 0}; }

// A script: keys typed one at a time, or a run typed ahead together.
struct Typing {
  std::vector<Key> keys;
  bool ahead = false;
};
// A string picks the overload for text, and a braced list of keys the one for keys, so a script
// can mix both.
Typing slow(std::string_view text) { return {chars(text)}; }
Typing slow(std::vector<Key> keys) { return {std::move(keys)}; }
Typing ahead(std::vector<Key> keys) { return {std::move(keys), true}; }
Typing ahead(std::string_view text) { return {chars(text), true}; }

void typeInto(ScriptedKeyboard& keyboard, const std::vector<Typing>& script) {
  for (const Typing& t : script) {
    if (t.ahead) {
      keyboard.typeAhead(t.keys);
    } else {
      keyboard.typeSlowly(t.keys);
    }
  }
  // Enter is added here, so the cases leave it out. It is typed slowly, apart from a run typed
  // ahead before it.
  keyboard.typeSlowly({kEnter});
}

struct EditCase {
  const char* name;
  std::vector<Typing> script;
  // Expected both as the returned line and as the text on standard output.
  std::string line;
  int beeps = 0;
};

// Redirected standard output receives each beep when it happens and the
// line as typed when Enter ends it; nothing else.
void checkCases(const std::vector<EditCase>& cases, bool readsBytes = false) {
  // A new rig for each case, so no insert mode, keys or output carry over from the one before.
  for (const EditCase& c : cases) {
    TextIoRig rig;
    rig.keyboard.setReadsBytes(readsBytes);
    typeInto(rig.keyboard, c.script);
    std::vector<uint8_t> line = LineEditor(rig.io).editLine();
    EXPECT_EQ(std::string(line.begin(), line.end()), c.line) << c.name;
    // Beeps come first wherever in the script they happened, because the line is written only at
    // Enter: two refused characters after 255 give two 0x07 bytes and then the 255.
    EXPECT_EQ(rig.stdoutBytes(), std::string(static_cast<size_t>(c.beeps), '\a') + c.line) << c.name;
    // No key may be left over; one left would mean that the entry ended before the script's Enter.
    EXPECT_EQ(rig.keyboard.keysLeft(), 0u) << c.name;
  }
}

// Many scripts end by typing a mark such as X, because the line alone would not show where the
// cursor stands. Insert mode is off, so the mark overwrites: after "abc" and Left the cursor is on
// the c, and X gives "abX". Tab overwrites as well: from the second character of "abcdefghij" it
// blanks seven characters up to the next multiple of 8 and leaves "ij".
TEST(LineEditor, EditingKeys) {
  checkCases({
      {"typed as typed, in its case", {slow("Log.Dat")}, "Log.Dat"},
      {"Enter takes the whole line wherever the cursor is", {slow("abc"), slow({kHome})}, "abc"},
      {"Backspace closes up", {slow("abcd"), slow({kLeft, kBackspace})}, "abd"},
      {"Backspace at the end", {slow("abc"), slow({kBackspace})}, "ab"},
      {"Backspace at the start deletes the character under the cursor",
       {slow("abc"), slow({kHome, kBackspace, kBackspace})},
       "c"},
      {"Backspace on an empty line", {slow({kBackspace})}, ""},
      {"Ctrl+H is Backspace", {slow("abc"), slow({ctrl('H')})}, "ab"},
      {"Del", {slow("abc"), slow({kHome, kDel})}, "bc"},
      {"Del at the end does nothing", {slow("abc"), slow({kDel})}, "abc"},
      {"Left", {slow("abc"), slow({kLeft}), slow("X")}, "abX"},
      {"Left at the start does nothing", {slow("abc"), slow({kHome, kLeft}), slow("X")}, "Xbc"},
      {"Ctrl+] is Left", {slow("abc"), slow({ctrl(']')}), slow("X")}, "abX"},
      {"Right", {slow("abc"), slow({kHome, kRight}), slow("X")}, "aXc"},
      {"Right at the end appends a space", {slow("ab"), slow({kRight}), slow("c")}, "ab c"},
      {"Ctrl+\\ is Right", {slow("ab"), slow({ctrl('\\')})}, "ab "},
      {"Home", {slow("abc"), slow({kHome}), slow("X")}, "Xbc"},
      {"Ctrl+K is Home", {slow("abc"), slow({ctrl('K')}), slow("X")}, "Xbc"},
      {"End", {slow("abc"), slow({kHome, kEnd}), slow("X")}, "abcX"},
      {"Ctrl+N is End", {slow("abc"), slow({kHome, ctrl('N')}), slow("X")}, "abcX"},
      {"Ctrl+End erases to the end", {slow("abcdef"), slow({kHome, kRight, kRight, kCtrlEnd}), slow("X")}, "abX"},
      {"Ctrl+E is Ctrl+End", {slow("abcdef"), slow({kLeft, ctrl('E')})}, "abcde"},
      {"Esc erases the line", {slow("abc"), slow({kLeft, kEsc}), slow("X")}, "X"},
      {"Ctrl+U is Esc", {slow("abc"), slow({ctrl('U')}), slow("Y")}, "Y"},
      {"Tab from the start", {slow({kTab}), slow("x")}, "        x"},
      {"Tab to the next multiple of 8", {slow("ab"), slow({kTab}), slow("x")}, "ab      x"},
      {"Tab at a multiple of 8", {slow("abcdefgh"), slow({ctrl('I')}), slow("x")}, "abcdefgh        x"},
      {"Tab overwrites", {slow("abcdefghij"), slow({kHome, kRight, kTab})}, "a       ij"},
      {"Tab inserts in insert mode", {slow("abc"), slow({kHome, kIns, kTab})}, "        abc"},
      {"Ctrl+T leaves the line alone", {slow("ab"), slow({kCtrlT, kCtrlT}), slow("c")}, "abc"},
      {"Ctrl+J does nothing", {slow("ab"), slow({kCtrlJ}), slow("c")}, "abc"},
      {"function keys type nothing", {slow("ab"), slow({kF1, extended(keycode::kF10), kF12}), slow("c")}, "abc"},
      {"keys without a meaning are ignored",
       {slow("ab"), slow({extended(0x8D), extended(0x9B), extended(0x93), extended(0x01)}), slow("c")},
       "abc"},
  });
}

// The text typed after the key tells the modes apart. With "abc", Home, Ins and X the line is
// "Xabc" with the cursor on the a; Right moves to the b and ends insert mode, so Y replaces the b
// and gives "XaYc". Where the mode is kept, as after Del, X goes in before the b and gives "Xbc";
// overwriting would give "Xc".
TEST(LineEditor, InsertMode) {
  checkCases({
      {"off at the start: characters overwrite", {slow("abc"), slow({kHome}), slow("XY")}, "XYc"},
      {"Ins: characters are inserted", {slow("abc"), slow({kHome, kIns}), slow("XY")}, "XYabc"},
      {"Ctrl+R is Ins", {slow("abc"), slow({kHome, ctrl('R')}), slow("X")}, "Xabc"},
      {"Ins twice is off again", {slow("abc"), slow({kHome, kIns, kIns}), slow("X")}, "Xbc"},
      {"Right switches it off", {slow("abc"), slow({kHome, kIns}), slow("X"), slow({kRight}), slow("Y")}, "XaYc"},
      {"Left switches it off", {slow("abc"), slow({kIns, kLeft}), slow("X")}, "abX"},
      {"Home switches it off", {slow("abc"), slow({kIns, kHome}), slow("X")}, "Xbc"},
      {"Backspace keeps it", {slow("abc"), slow({kLeft, kIns, kBackspace}), slow("X")}, "aXc"},
      {"Del keeps it", {slow("abc"), slow({kHome, kIns, kDel}), slow("X")}, "Xbc"},
  });
}

// X overwrites the character the word key stopped on. In "abc defg" two Lefts from the end put the
// cursor on the f, and Ctrl+Left then goes to the start of that same word, the d. An underscore
// parts words: from the a of "a_b" Ctrl+F stops on the b, not behind the end.
TEST(LineEditor, WordKeys) {
  checkCases({
      {"Ctrl+Left from the end to the last word's start", {slow("abc def"), slow({kCtrlLeft}), slow("X")}, "abc Xef"},
      {"Ctrl+Left twice", {slow("abc def"), slow({kCtrlLeft, kCtrlLeft}), slow("X")}, "Xbc def"},
      {"Ctrl+Left within a word", {slow("abc defg"), slow({kLeft, kLeft, kCtrlLeft}), slow("X")}, "abc Xefg"},
      {"Ctrl+Left over non-word characters", {slow("ab1 .;-x"), slow({kLeft, kCtrlLeft}), slow("X")}, "Xb1 .;-x"},
      {"Ctrl+Left with no word before goes to the start", {slow(" .;"), slow({kCtrlLeft}), slow("X")}, "X.;"},
      {"Ctrl+Left at the start stays", {slow("abc"), slow({kHome, kCtrlLeft}), slow("X")}, "Xbc"},
      {"Ctrl+B is Ctrl+Left", {slow("ab cd"), slow({ctrl('B')}), slow("X")}, "ab Xd"},
      {"Ctrl+Right to the next word", {slow("abc def"), slow({kHome, kCtrlRight}), slow("X")}, "abc Xef"},
      {"Ctrl+Right from the last word goes behind it",
       {slow("abc def"), slow({kHome, kCtrlRight, kCtrlRight}), slow("X")},
       "abc defX"},
      {"Ctrl+Right from non-word characters", {slow(" .ab"), slow({kHome, kCtrlRight}), slow("X")}, " .Xb"},
      {"Ctrl+Right at the end stays", {slow("ab"), slow({kCtrlRight}), slow("X")}, "abX"},
      {"Ctrl+F is Ctrl+Right", {slow("a_b"), slow({kHome, ctrl('F')}), slow("X")}, "a_X"},
  });
}

// Control codes with no editing meaning go into the line as they are, 0x1A among them. From the
// keyboard 0xFE is an ordinary character too, unlike in redirected input.
TEST(LineEditor, CharactersIncludeControlsAndHighBytes) {
  std::string controls = {0x01, 0x04, 0x0F, 0x10, 0x11, 0x13, 0x16, 0x17, 0x18, 0x19, 0x1A};
  checkCases({
      {"Ctrl+A, D, O, P, Q, S, V to Z", {slow(controls)}, controls},
      {"bytes 0x20 to 0xFF", {slow("\x20\x7f\x80\xe9\xfe\xff")}, "\x20\x7f\x80\xe9\xfe\xff"},
  });
}

TEST(LineEditor, BeepKeys) {
  // Function keys pressed alone do nothing, without a beep, as the editing cases show; with Shift,
  // Ctrl or Alt they belong here.
  const std::vector<Key> beeping = {
      extended(keycode::kUp),      extended(keycode::kDown),       extended(keycode::kPgUp),
      extended(keycode::kPgDn),    extended(keycode::kCtrlHome),   extended(keycode::kCtrlPgUp),
      extended(keycode::kCtrlPgDn), extended(keycode::kShiftTab),  extended(keycode::kCtrlPrtSc),
      extended(keycode::kCtrl2),   extended(0x1E) /* Alt+A */,  extended(0x32) /* Alt+M */,
      extended(0x10) /* Alt+Q */, extended(keycode::kAlt1),     extended(0x81) /* Alt+0 */,
      extended(0x82) /* Alt+- */, extended(keycode::kAltEquals), extended(keycode::kShiftF1),
      extended(keycode::kCtrlF1 + 9), extended(keycode::kAltF10),  extended(keycode::kShiftF11),
      extended(keycode::kAltF12),  ctrl('G'),                   ctrl('L'),
      ctrl('^'),                ctrl('_'),
  };
  for (Key k : beeping) {
    TextIoRig rig;
    typeInto(rig.keyboard, {slow("ab"), slow({k}), slow("c")});
    std::vector<uint8_t> line = LineEditor(rig.io).editLine();
    // The key is pressed between the b and the c, so "abc" behind one beep shows that it neither
    // typed a character nor moved the cursor.
    EXPECT_EQ(rig.stdoutBytes(), std::string("\a") + "abc") << int(k.ch) << "/" << int(k.code);
    EXPECT_EQ(line.size(), 3u);
  }
}

// A line holds at most 255 characters, and up to 16 characters typed ahead wait as a group that
// goes in whole or not at all. At 250 characters a group of five fits and one of six is refused.
// At 240 the first 16 of twenty would make 256, so they are dropped with one beep, and the
// remaining four go in as the next group. Tab at 250 would reach 256 and is refused in the same
// way.
TEST(LineEditor, LineLimitAndPendingGroups) {
  std::string a250(250, 'a'), a255(255, 'a'), a240(240, 'a');
  checkCases({
      {"the 256th character is refused with a beep", {slow(a255), slow("bc")}, a255, 2},
      {"Right at the end of a full line beeps", {slow(a255), slow({kRight})}, a255, 1},
      {"Tab at the end of a full line beeps", {slow(a250), slow({kTab})}, a250, 1},
      {"a group that would pass 255 is refused whole, with one beep", {slow(a250), ahead("bcdefg")}, a250, 1},
      {"a group that reaches 255 goes in", {slow(a250), ahead("bcdef")}, a250 + "bcdef"},
      {"overwriting does not grow the line", {slow(a255), slow({kHome}), ahead("xyz")}, "xyz" + a255.substr(3)},
      {"a 17th character puts the 16 pending in first",
       {slow(a240), ahead("0123456789abcdefWXYZ")},
       a240 + "WXYZ",
       1},
      {"pending characters go in before an editing key acts",
       {ahead({Key{'a', 0}, Key{'b', 0}, Key{'c', 0}, kLeft, Key{'X', 0}})},
       "abX"},
      {"typed ahead with insert mode on", {slow("cd"), slow({kHome, kIns}), ahead("ab")}, "abcd"},
  });
}

// Here the keyboard delivers bytes of redirected input. A zero byte enters the line as 0xFE and a
// 0xFE read as such is dropped, so in this mode a 0xFE in the line comes from a zero byte. In the
// last case the 250 characters must all be in before Tab acts: only at 250 does it pass the limit
// and beep.
TEST(LineEditor, RedirectedInputBytes) {
  checkCases(
      {
          {"a zero byte gives 0xFE", {slow({Key{'a', 0}, Key::ofZeroByte(), Key{'b', 0}})}, "a\xfe" "b"},
          {"0xFE is dropped with a beep", {slow("a\xfe" "b")}, "ab", 1},
          {"0x1A is a character", {slow("a\x1a" "b")}, "a\x1a" "b"},
          {"0x15 and 0x1B erase the line", {slow("ab\x15" "cd\x1b" "e")}, "e"},
          {"a line feed changes nothing", {ahead("ab\ncd")}, "abcd"},
          {"typed-ahead bytes go in groups of 16", {ahead(std::string(250, 'x') + "\t")}, std::string(250, 'x'), 1},
      },
      true);
}

// The Enter behind Ctrl+C must not be reached: the entry ends by the exception and returns no
// line.
TEST(LineEditor, CtrlCEndsTheRunAsABreak) {
  TextIoRig rig;
  rig.keyboard.typeSlowly({Key{'a', 0}, kCtrlC, kEnter});
  EXPECT_THROW(LineEditor(rig.io).editLine(), BreakEnd);
}

// The keyboard wakes the editor when a run request comes in while no key
// is pressed.
TEST(LineEditor, RunRequestsAreTakenWhileWaiting) {
  {
    TextIoRig rig;
    rig.keyboard.typeSlowly({Key{'a', 0}});
    // Ends a wait without giving a key.
    rig.keyboard.wake();
    rig.keyboard.typeSlowly({Key{'b', 0}, kEnter});
    std::vector<uint8_t> line = LineEditor(rig.io).editLine();
    EXPECT_EQ(std::string(line.begin(), line.end()), "ab") << "a wake-up without a request changes nothing";
  }
  {
    TextIoRig rig;
    rig.keyboard.typeSlowly({Key{'a', 0}});
    rig.keyboard.wake();
    rig.keyboard.typeSlowly({kEnter});
    // Stands for a request that comes in while the editor waits; it is stored at each pause.
    rig.keyboard.atPause = [] { g_run.pending.store(kRequestBreak); };
    EXPECT_THROW(LineEditor(rig.io).editLine(), BreakEnd);
    // g_run outlives the rig, so a request left in it could end the entry of a later test.
    g_run.pending.store(0);
  }
}

// The input has no Enter, which is why typeInto is not used here. The "abc" read before the end is
// not returned as a line; the entry fails instead.
TEST(LineEditor, EndOfRedirectedInputFailsWith62) {
  TextIoRig rig;
  rig.keyboard.setReadsBytes(true);
  rig.keyboard.typeAhead(chars("abc"));
  try {
    LineEditor(rig.io).editLine();
    FAIL() << "no failure";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.number, 62);
  }
}

// What each key does to insert mode, seen in the cursor's shape while the
// next key is awaited: a block while insert mode is on.
TEST(LineEditor, InsertModeShownByTheCursorShape) {
  // Insert mode is on when the key is pressed, so kToggled also ends with it off; it differs from
  // kOff in name only.
  enum Effect { kOff, kKept, kToggled };
  struct Case {
    Key key;
    Effect effect;
  };
  // A key that leaves the line alone can still end insert mode: Ctrl+J does, while Ctrl+T and the
  // function keys do not.
  const std::vector<Case> cases = {
      {Key{'x', 0}, kKept}, {kBackspace, kKept}, {kDel, kKept},         {kLeft, kOff},     {kRight, kOff},
      {kHome, kOff},        {kEnd, kOff},        {kCtrlLeft, kOff},     {kCtrlRight, kOff}, {kCtrlEnd, kOff},
      {kEsc, kOff},         {ctrl('U'), kOff},   {kTab, kKept},         {kIns, kToggled},  {ctrl('R'), kToggled},
      {kCtrlT, kKept},      {kCtrlJ, kOff},      {kF1, kKept},          {kF12, kKept},     {extended(keycode::kUp), kKept},
      {ctrl('B'), kOff},    {ctrl('F'), kOff},   {ctrl('E'), kOff},     {ctrl('K'), kOff}, {ctrl('N'), kOff},
      {ctrl(']'), kOff},    {ctrl('\\'), kOff},
  };
  for (const Case& c : cases) {
    TextIoRig rig(TextIoRig::Console::Display);
    std::vector<DisplayModel::CursorShape> shapes;
    std::vector<bool> visible;
    rig.keyboard.atPause = [&] {
      shapes.push_back(rig.model->cursorShape());
      visible.push_back(rig.model->cursorVisible());
    };
    // Six keys give six pauses, each before its key is taken: shapes[0] is seen before the a,
    // shapes[4] after Ins, and shapes[5] after the key under test.
    rig.keyboard.typeSlowly({Key{'a', 0}, Key{'b', 0}, kLeft, kIns, c.key, kEnter});
    LineEditor(rig.io).editLine();
    ASSERT_EQ(shapes.size(), 6u);
    using Shape = DisplayModel::CursorShape;
    EXPECT_EQ(shapes[0], Shape::Underline) << "insert mode is off at the start";
    EXPECT_EQ(shapes[4], Shape::Block);
    Shape expected = c.effect == kKept ? Shape::Block : Shape::Underline;
    EXPECT_EQ(shapes[5], expected) << int(c.key.ch) << "/" << int(c.key.code);
    for (bool v : visible) EXPECT_TRUE(v);
    EXPECT_FALSE(rig.model->cursorVisible()) << "hidden again once the entry is over";
  }
}

// The prompt takes columns 1 and 2, so typed[0] stands in column 3 and typed[77] in column 80. The
// other 22 of the 100 characters go to row 2 and leave the cursor in column 23.
TEST(LineEditor, LineIsShownWhereTheEntryBeganAndWraps) {
  TextIoRig rig(TextIoRig::Console::Display);
  rig.console.writeBytes(std::vector<uint8_t>{'?', ' '});
  std::string typed(100, 'x');
  typed[77] = 'L';  // column 80 of the first row
  typed[78] = 'F';  // column 1 of the next row
  rig.keyboard.typeSlowly(chars(typed));
  rig.keyboard.typeSlowly({kEnter});
  LineEditor(rig.io).editLine();
  EXPECT_EQ(rig.row(1), "? " + typed.substr(0, 78));
  EXPECT_EQ(rig.row(2), typed.substr(78));
  EXPECT_EQ(rig.model->cursorRow(), 2);
  EXPECT_EQ(rig.model->cursorColumn(), 23);
}

TEST(LineEditor, ShortenedLineIsBlankedBehindItsEnd) {
  TextIoRig rig(TextIoRig::Console::Display);
  std::vector<std::string> rowsAtPauses;
  rig.keyboard.atPause = [&] { rowsAtPauses.push_back(rig.row(1)); };
  rig.keyboard.typeSlowly(chars("abcdef"));
  // The six letters take pauses 0 to 5, so pause 6 comes before Home, pause 8 after Del and pause
  // 10 after Esc. Ctrl+Right first moves the cursor to the end, so Esc has to blank the row from
  // the line's start and not just from the cursor.
  rig.keyboard.typeSlowly({kHome, kDel, kCtrlRight, kEsc, kEnter});
  LineEditor(rig.io).editLine();
  ASSERT_EQ(rowsAtPauses.size(), 11u);
  EXPECT_EQ(rowsAtPauses[6], "abcdef");
  // Were the last column not blanked, the old f would remain and the row would read "bcdeff".
  EXPECT_EQ(rowsAtPauses[8], "bcdef");
  EXPECT_EQ(rowsAtPauses[10], "");
  EXPECT_EQ(rig.model->cursorColumn(), 1);
}

// The 200 characters fill 78 columns behind the prompt, then 80, then 42. The entry begins on row
// 24 and needs three rows, so the text area scrolls twice and the prompt ends up on row 22.
TEST(LineEditor, LongLineOnTheLastRowScrollsTheTextArea) {
  TextIoRig rig(TextIoRig::Console::Display);
  rig.model->moveCursor(24, 1);
  rig.console.writeBytes(std::vector<uint8_t>{'?', ' '});
  rig.model->setCell(25, 1, 'Z');  // the bottom row is not part of the text area
  rig.keyboard.typeSlowly(chars(std::string(200, 'y')));
  // Home puts the cursor at the start of the line, yet after Enter it must stand behind the last
  // character, in column 43 of row 24.
  rig.keyboard.typeSlowly({kHome, kEnter});
  LineEditor(rig.io).editLine();
  EXPECT_EQ(rig.row(22), "? " + std::string(78, 'y'));
  EXPECT_EQ(rig.row(23), std::string(80, 'y'));
  EXPECT_EQ(rig.row(24), std::string(42, 'y'));
  EXPECT_EQ(rig.row(25), "Z");
  EXPECT_EQ(rig.model->cursorRow(), 24);
  EXPECT_EQ(rig.model->cursorColumn(), 43);
}

// Prompt and text make exactly 80 columns. The cursor waits behind the last column and wraps only
// when more is written; had it wrapped already, the line end would go on to row 3 and leave an
// empty row.
TEST(LineEditor, LineFillingItsLastRowLeavesTheCursorInColumn81) {
  TextIoRig rig(TextIoRig::Console::Display);
  rig.console.writeBytes(std::vector<uint8_t>{'?', ' '});
  rig.keyboard.typeSlowly(chars(std::string(78, 'w')));
  rig.keyboard.typeSlowly({kEnter});
  LineEditor(rig.io).editLine();
  EXPECT_EQ(rig.model->cursorRow(), 1);
  EXPECT_EQ(rig.model->cursorColumn(), 81);
  rig.console.lineEnd();
  EXPECT_EQ(rig.model->cursorRow(), 2);
}

// With printer echo on, the printer gets the line as it is taken, as it
// gets every other text the screen shows.
TEST(LineEditor, PrinterEchoGetsTheTakenLine) {
  struct Collect final : EchoSink {
    void put(uint8_t byte) override { bytes.push_back(static_cast<char>(byte)); }
    std::string bytes;
  };
  for (auto kind : {TextIoRig::Console::Display, TextIoRig::Console::Redirected}) {
    TextIoRig rig(kind);
    Collect printer;
    rig.console.setEcho(&printer);
    rig.keyboard.typeSlowly(chars("abd"));
    // Left and Backspace take the b out of "abd", and End and c make it "adc". The printer must
    // get that text alone, with nothing of the characters deleted on the way.
    rig.keyboard.typeSlowly({kLeft, kBackspace, kEnd, Key{'c', 0}, kEnter});
    LineEditor(rig.io).editLine();
    EXPECT_EQ(printer.bytes, "adc");
  }
}

TEST(LineEditor, CtrlTShowsAndHidesTheFunctionKeyLabels) {
  TextIoRig rig(TextIoRig::Console::Display);
  std::vector<std::string> bottomRows;
  rig.keyboard.atPause = [&] { bottomRows.push_back(rig.row(25)); };
  // Four keys give four pauses: bottomRows[1] is seen before the first Ctrl+T, [2] between the two
  // and [3] after the second.
  rig.keyboard.typeSlowly({Key{'a', 0}, kCtrlT, kCtrlT, kEnter});
  LineEditor editor(rig.io);
  std::vector<uint8_t> line = editor.editLine();
  ASSERT_EQ(bottomRows.size(), 4u);
  EXPECT_EQ(bottomRows[1], "");
  std::string labels;
  for (int k = 1; k <= 10; ++k) {
    std::string n = std::to_string(k);
    // Each of the ten labels fills 8 columns, 80 in all: "1" is followed by seven blanks, "10" by
    // six.
    labels += n + std::string(8 - n.size(), ' ');
  }
  while (labels.back() == ' ') labels.pop_back();
  EXPECT_EQ(bottomRows[2], labels);
  EXPECT_EQ(bottomRows[3], "");
  EXPECT_EQ(std::string(line.begin(), line.end()), "a");
  // The labels come and go on row 25 without touching the line being typed.
  EXPECT_EQ(rig.row(1), "a");
}

}  // namespace
}  // namespace logsift::testing
