// The operator types and edits the answer at a real 80x25 terminal.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/run_binary.h"
#include "support/tmux_session.h"

namespace logsift::testing {
namespace {

// Waits until the terminal's cursor is shown at column x (0-based) of the
// row that holds `rowText`.
bool cursorAt(TmuxSession& tmux, const std::string& rowText, int x) {
  // The terminal redraws on its own schedule, so the check is repeated every 50 ms for up to a
  // minute. The steady clock keeps that limit unaffected by changes of the system time.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    std::vector<std::string> rows = tmux.screen();
    int y = -1;
    // A row must equal the text exactly; of several equal rows the lowest on the screen counts,
    // and y stays -1 when there is none.
    for (size_t r = 0; r < rows.size(); ++r)
      if (rows[r] == rowText) y = static_cast<int>(r);
    // The final 1 demands a visible cursor, so a hidden one at the right place does not pass.
    std::string expected = std::to_string(x) + "," + std::to_string(y) + ",1";
    if (y >= 0 && tmux.format("#{cursor_x},#{cursor_y},#{cursor_flag}") == expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(AnswerAtTheTerminal, EditedAnswerOpensTheTypedLog) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  dir.write("logsift.ini", "ERROR\r\n");
  dir.write("app.log", std::string(150, 'q') + " ERROR " + std::string(250, 'q'));
  TmuxSession tmux(dir.path(), LOGSIFT_BINARY);
  ASSERT_TRUE(tmux.waitFor(")\n?")) << tmux.screenText();

  // "xap.lg", then the o inserted before g, the x deleted at the start of
  // the line, a p inserted after the first word, and an "zz" typed at the
  // end and taken back: app.log.
  tmux.sendKeys({"-l", "xap.lg"});
  tmux.sendKeys({"Left", "IC"});
  tmux.sendKeys({"-l", "o"});
  ASSERT_TRUE(tmux.waitFor("? xap.log")) << tmux.screenText();
  // Two columns for "? " and six for "xap.lo" put the cursor at column 8, on the g.
  EXPECT_TRUE(cursorAt(tmux, "? xap.log", 8)) << tmux.format("#{cursor_x},#{cursor_y}");
  tmux.sendKeys({"Home", "BSpace", "C-Right"});
  ASSERT_TRUE(tmux.waitFor("? ap.log")) << tmux.screenText();
  // The word jump lands on the l: two columns of prompt and three of "ap." make 5.
  EXPECT_TRUE(cursorAt(tmux, "? ap.log", 5)) << tmux.format("#{cursor_x},#{cursor_y}");
  // From the l, Left steps onto the dot. The p has to push the dot along; overwriting it would
  // give "applog".
  tmux.sendKeys({"Left", "IC"});
  tmux.sendKeys({"-l", "p"});
  tmux.sendKeys({"End"});
  tmux.sendKeys({"-l", "zz"});
  tmux.sendKeys({"BSpace", "BSpace"});
  // The line end in the pattern matters: "? app.log" alone would already match while "zz" still
  // stood behind it.
  ASSERT_TRUE(tmux.waitFor("? app.log\n")) << tmux.screenText();
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitForExit()) << tmux.screenText();

  std::vector<std::string> rows = tmux.screen();
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[0], "Input Log File to be processed: app.log");
  EXPECT_EQ(rows[1], "Output Extract File:            app.out");
  EXPECT_EQ(rows[2], "Output Summary File:            app.sum");
  // Ten spaces: nine fill the keyword's zone of 14 columns, and one leads the number.
  EXPECT_NE(tmux.screenText().find("ERROR          1"), std::string::npos) << tmux.screenText();
  EXPECT_NE(dir.read("app.out").find(" ERROR "), std::string::npos);
  EXPECT_EQ(dir.read("app.sum"), "ERROR          1 \r\n");
}

TEST(AnswerAtTheTerminal, RefusedAnswerIsAskedAgain) {
  if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  dir.write("logsift.ini", "ERROR\r\n");
  dir.write("app.log", std::string(250, 'q'));
  TmuxSession tmux(dir.path(), LOGSIFT_BINARY);
  ASSERT_TRUE(tmux.waitFor(")\n?")) << tmux.screenText();
  tmux.sendKeys({"-l", "a, b"});
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitFor("Redo from start")) << tmux.screenText();
  std::vector<std::string> rows = tmux.screen();
  size_t redo = 0;
  while (redo < rows.size() && rows[redo] != "Redo from start") ++redo;
  // The two rows above are read next, and an index below 2 would wrap around.
  ASSERT_GE(redo, 2u);
  EXPECT_EQ(rows[redo - 2], "? a, b") << tmux.screenText();
  EXPECT_EQ(rows[redo - 1], "");
  EXPECT_EQ(rows[redo + 1], "?");
  tmux.sendKeys({"-l", "app.log"});
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitForExit()) << tmux.screenText();
  EXPECT_EQ(tmux.screen()[0], "Input Log File to be processed: app.log");
  // An empty extract, not "<absent>": the file is created even when nothing hits.
  EXPECT_EQ(dir.read("app.out"), "");
}

}  // namespace
}  // namespace logsift::testing
