/*
 * Draws a DisplayModel through the renderer into a temporary file, feeds the bytes to a small VT
 * terminal and compares its screen with the model. A long random run checks that incremental
 * drawing never drifts from the model, and shorter tests check that an unchanged model costs no
 * bytes and that the cursor is hidden while text is drawn. The CP437 tests come first because the
 * screen comparison turns model bytes into glyphs with the same table.
 */
#include "textio/terminal_renderer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "platform/terminal_posix.h"
#include "support/vt_screen.h"
#include "textio/cp437.h"

namespace logsift {
namespace {

using testing::VtScreen;

TEST(Cp437, GlyphsOfTheControlBytesAndTheUpperHalf) {
  struct Case {
    uint8_t byte;
    const char* glyph;
  };
  const Case cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x07, "•"}, {0x08, "◘"}, {0x0D, "♪"}, {0x1A, "→"}, {0x1B, "←"},
      {0x1F, "▼"}, {0x20, " "}, {0x41, "A"}, {0x7E, "~"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x9E, "₧"},
      {0xB0, "░"}, {0xC5, "┼"}, {0xDB, "█"}, {0xE1, "ß"}, {0xE6, "µ"}, {0xFE, "■"}, {0xFF, " "},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437Utf8(c.byte), c.glyph) << int(c.byte);
}

TEST(Cp437, EveryByteButTheTwoBlanksHasAGlyphOfItsOwn) {
  std::set<std::string> seen;
  // 0x00, 0x20 and 0xFF stay out of the loop, because the table above expects a blank for them.
  for (int b = 1; b < 0xFF; ++b) {
    if (b == 0x20) continue;
    std::string glyph(cp437Utf8(static_cast<uint8_t>(b)));
    EXPECT_TRUE(seen.insert(glyph).second) << b;
    // One printable code point: no control character reaches the terminal.
    char32_t cp = cp437CodePoint(static_cast<uint8_t>(b));
    // Besides the low controls and 0x7F this rules out 0x80 to 0x9F, which terminals may take as
    // control codes.
    EXPECT_TRUE(cp > 0x20 && cp != 0x7F && (cp < 0x80 || cp > 0x9F)) << b;
  }
}

// The renderer drawing on a VtScreen through a real descriptor.
class DrawnTerminal {
 public:
  DrawnTerminal(int rows, int columns) : screen(rows, columns), fd_(tempFile()), out(fd_), renderer(out, columns) {}
  ~DrawnTerminal() { ::close(fd_); }

  void render(DisplayModel& model) {
    size_t before = out.writeCalls();
    renderer.render(model);
    out.flush();
    // The count is 0 when there was nothing to draw, so the limit is at most one, not exactly one.
    EXPECT_LE(out.writeCalls() - before, 1u) << "one write per render";
    pump();
  }
  void restore(DisplayModel& model) {
    renderer.restore(model);
    out.flush();
    pump();
  }

  // The bytes of the last render.
  const std::string& lastBatch() const { return last_; }

  VtScreen screen;

 private:
  static int tempFile() {
    char path[] = "/tmp/logsift_render_XXXXXX";
    // The name goes at once, while the open descriptor keeps the file alive until the destructor
    // closes it.
    int fd = ::mkstemp(path);
    ::unlink(path);
    return fd;
  }
  void pump() {
    char buffer[8192];
    ssize_t n;
    last_.clear();
    // pread reads at its own offset and leaves the file position alone, so the next write still
    // lands at the end of the file. `read_` remembers how much the screen has already been fed.
    while ((n = ::pread(fd_, buffer, sizeof buffer, read_)) > 0) {
      screen.feed({buffer, static_cast<size_t>(n)});
      last_.append(buffer, static_cast<size_t>(n));
      read_ += n;
    }
  }
  std::string last_;
  int fd_;
  off_t read_ = 0;

 public:
  // Members are built in the order of declaration: `out` needs `fd_`, and `renderer` needs `out`.
  // Moving these two above `fd_` would hand over a descriptor not yet set.
  StdOutput out;
  TerminalRenderer renderer;
};

void expectScreenShowsModel(const DrawnTerminal& t, const DisplayModel& m, int terminalColumns) {
  const VtScreen& s = t.screen;
  ASSERT_TRUE(s.unknown().empty()) << s.unknown().front();
  for (int r = 1; r <= m.rows(); ++r) {
    for (int c = 1; c <= terminalColumns; ++c) {
      // Columns past the model's 80 must be blank on a wider terminal. On one of 60 columns the
      // comparison stops at 60.
      std::string want = c <= m.columns() ? std::string(cp437Utf8(m.cell(r, c).ch)) : " ";
      ASSERT_EQ(s.cell(r, c), want) << "row " << r << " column " << c;
    }
  }
  EXPECT_EQ(s.cursorRow(), m.cursorRow());
  // The model's cursor may stand one past the last column. Column 81 shows as 80 on a terminal of
  // 80 or 100 columns, and as 60 on one of 60.
  EXPECT_EQ(s.cursorColumn(), std::min({m.cursorColumn(), m.columns(), terminalColumns}));
  EXPECT_EQ(s.cursorVisible(), m.cursorVisible());
  EXPECT_EQ(s.regionTop(), 1);
  // The last row lies outside the scroll region: with 25 rows the region is 1 to 24.
  EXPECT_EQ(s.regionBottom(), m.rows() - 1);
}

// Any mix of output, clears, scrolls, line editor writes and cursor
// changes, drawn after any number of them: the terminal then shows
// exactly the model.
TEST(TerminalRenderer, TheTerminalShowsTheModelAfterEveryRender) {
  struct Case {
    int rows, terminalColumns;
  };
  const Case cases[] = {{25, 80}, {25, 100}, {25, 60}, {40, 80}, {2, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.terminalColumns));
    DisplayModel m(80, c.rows, c.rows, 1);
    DrawnTerminal t(c.rows, c.terminalColumns);
    // The seed depends only on the size, so a failing case replays the same steps.
    std::mt19937 rng(20240305u + static_cast<unsigned>(c.rows * 1000 + c.terminalColumns));
    auto pick = [&](uint32_t n) { return static_cast<int>(rng() % n); };
    int bells = 0;
    for (int step = 0; step < 600; ++step) {
      switch (pick(12)) {
        case 0:
        case 1: {
          int n = pick(250);
          for (int i = 0; i < n; ++i) {
            uint8_t b = static_cast<uint8_t>(pick(256));
            // Bytes with an effect of their own are left to the cases below. A stray 0x07 here
            // would also ring a bell that `bells` does not count.
            if (b == 0x07 || b == 0x0B || b == 0x0C || (b >= 0x1C && b <= 0x1F)) b = 'x';
            m.put(b);
          }
          break;
        }
        case 2: {
          const uint8_t codes[] = {0x09, 0x0A, 0x0D, 0x1C, 0x1D, 0x1E, 0x1F};
          m.put(codes[pick(sizeof codes)]);
          break;
        }
        case 3: m.newLine(); break;
        case 4:
          m.put(0x07);
          ++bells;
          break;
        case 5:
          if (pick(4) == 0) m.put(pick(2) ? 0x0B : 0x0C);
          break;
        case 6:
          for (char ch : std::string("\r\nFile not found in line 4010")) m.teletype(static_cast<uint8_t>(ch));
          break;
        // Any byte is allowed here, 0x07 too: written to a cell it is a glyph, and must not ring
        // the bell.
        case 7: m.setCell(1 + pick(static_cast<uint32_t>(c.rows)), 1 + pick(80), static_cast<uint8_t>(pick(256))); break;
        case 8: m.moveCursor(1 + pick(static_cast<uint32_t>(c.rows - 1)), 1 + pick(81)); break;
        case 9:
          m.setCursorVisible(pick(2) == 0);
          m.setCursorShape(pick(2) ? DisplayModel::CursorShape::Block : DisplayModel::CursorShape::Underline);
          break;
        case 10:
          // Up to 59 new lines in one go can push out more than the whole text area before
          // anything is drawn.
          for (int i = 0, n = pick(60); i < n; ++i) m.newLine();
          break;
        default: break;
      }
      // About one step in three draws, so several changes often pile up for a single render.
      if (pick(3) == 0) {
        t.render(m);
        expectScreenShowsModel(t, m, c.terminalColumns);
        // An ASSERT inside the helper leaves only the helper, so the test has to stop here itself.
        if (::testing::Test::HasFatalFailure()) return;
        if (m.cursorVisible()) {
          EXPECT_EQ(t.screen.cursorStyle(), m.cursorShape() == DisplayModel::CursorShape::Block ? 1 : 3);
        }
      }
    }
    // The last steps may not have been drawn yet, and their bells would be missing from the count.
    t.render(m);
    expectScreenShowsModel(t, m, c.terminalColumns);
    EXPECT_EQ(t.screen.bells(), bells);

    // Setting the scroll region sends a terminal's cursor home, so restore has to bring it back to
    // where it stood.
    int row = t.screen.cursorRow(), column = t.screen.cursorColumn();
    t.restore(m);
    EXPECT_TRUE(t.screen.unknown().empty());
    EXPECT_EQ(t.screen.regionTop(), 1);
    EXPECT_EQ(t.screen.regionBottom(), c.rows);
    EXPECT_TRUE(t.screen.cursorVisible());
    EXPECT_EQ(t.screen.cursorStyle(), 0);
    EXPECT_EQ(t.screen.cursorRow(), row);
    EXPECT_EQ(t.screen.cursorColumn(), column);
  }
}

TEST(TerminalRenderer, NothingChangedWritesNothing) {
  DisplayModel m(80, 25, 1, 1);
  DrawnTerminal t(25, 80);
  m.put('a');
  t.render(m);
  size_t bytes = t.out.bytesWritten();
  t.render(m);
  t.render(m);
  // The first render has already drawn everything, so two more on the same model must leave the
  // byte count as it was.
  EXPECT_EQ(t.out.bytesWritten(), bytes);
}

TEST(TerminalRenderer, OutputIsDrawnWithTheCursorHidden) {
  DisplayModel m(80, 25, 1, 1);
  DrawnTerminal t(25, 80);
  m.setCursorVisible(true);  // the operator is typing
  t.render(m);
  EXPECT_TRUE(t.screen.cursorVisible());
  m.put('k');  // the echo of a key
  t.render(m);
  const std::string& batch = t.lastBatch();
  // The first hide and the last show are taken, so the echoed key must lie between them within one
  // batch.
  size_t hidden = batch.find("\x1b[?25l");
  size_t drawn = batch.find('k');
  size_t shown = batch.rfind("\x1b[?25h");
  ASSERT_NE(hidden, std::string::npos) << batch;
  ASSERT_NE(drawn, std::string::npos);
  ASSERT_NE(shown, std::string::npos);
  EXPECT_LT(hidden, drawn);
  EXPECT_GT(shown, drawn);
}

}  // namespace
}  // namespace logsift
