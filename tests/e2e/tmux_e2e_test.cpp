// The real binary inside tmux, a terminal that is not our model of one: its
// screen as tmux keeps it, read with capture-pane.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "e2e/e2e_fixture.hpp"
#include "e2e/tmux_session.hpp"
#include "support/terminfo.hpp"

namespace tarvo::e2e {
namespace {

class TmuxE2eTest : public TempDirTest {
 protected:
  std::unique_ptr<TmuxSession> Open(std::string_view name, TmuxOptions options) {
    options.command = {TARVO_BINARY, PathOf(name)};
    options.home = dir_.string();
    auto tmux = std::make_unique<TmuxSession>(std::move(options));
    EXPECT_TRUE(tmux->Started()) << tmux->Error();
    EXPECT_TRUE(tmux->WaitForText("TARVO  /  " + std::string(name), kTimeoutMs))
        << tmux->Snapshot().Printed();
    return tmux;
  }
};

// tmux's default TERM (screen: 8 colours) and its 256-colour one.
TEST_F(TmuxE2eTest, BarsSelectionAndDialogStandApart) {
  Write("notes.txt", "hello world\nsecond line\n");
  for (std::string term : {"screen", "tmux-256color"}) {
    SCOPED_TRACE(term);
    std::unique_ptr<TmuxSession> tmux = Open("notes.txt", {.term = term});
    if (HasFailure()) return;
    ASSERT_TRUE(tmux->SendKeys({"S-Right", "S-Right", "S-Right"}));
    ASSERT_TRUE(tmux->WaitForText("EDIT   1:4", kTimeoutMs)) << tmux->Snapshot().Text();
    {
      const Capture shot = tmux->Snapshot();
      const ScreenCell text = shot.CellAt(12, 3), selected = shot.CellAt(7, 3);
      const ScreenCell title = shot.CellAt(0, 0), accent = shot.CellAt(2, 0);
      const ScreenCell status = shot.CellAt(0, 22), muted = shot.CellAt(2, 1);
      ASSERT_EQ(selected.text, "h");
      EXPECT_NE(title.bg, text.bg) << shot.Printed();
      EXPECT_NE(status.bg, text.bg) << shot.Printed();
      EXPECT_NE(accent.fg, title.bg);
      EXPECT_NE(accent.fg, title.fg) << "the accent is the bar's plain text";
      EXPECT_NE(muted.fg, text.fg);
      EXPECT_NE(selected.bg, text.bg) << shot.Printed();
      EXPECT_NE(selected.bg, title.bg);
    }
    ASSERT_TRUE(tmux->SendKeys({"C-f"}));
    ASSERT_TRUE(tmux->WaitForText("Esc cancels", kTimeoutMs)) << tmux->Snapshot().Text();
    {
      const Capture shot = tmux->Snapshot();
      EXPECT_NE(shot.CellAt(0, 10).bg, shot.CellAt(12, 3).bg) << "dialog band\n" << shot.Printed();
    }
    // Apart, or the two would read as Ctrl+Alt+Q.
    ASSERT_TRUE(tmux->SendKeys({"Escape"}));
    ASSERT_TRUE(tmux->WaitFor(
        [](const Capture& c) { return c.Text().find("Esc cancels") == std::string::npos; },
        kTimeoutMs));
    ASSERT_TRUE(tmux->SendKeys({"C-q"}));
    ASSERT_TRUE(
        tmux->WaitFor([&](const Capture&) { return tmux->ExitStatus().has_value(); }, kTimeoutMs));
    EXPECT_EQ(tmux->ExitStatus(), 0);
  }
}

// tmux draws a thumbs-up with a skin tone as two wide glyphs, one column
// pair more than the cluster's width. Near the right edge the second one
// must not wrap into the next row, where no frame would clear it.
TEST_F(TmuxE2eTest, AClusterDrawnWiderAtTheRightEdgeLeavesTheNextRowAlone) {
  const std::string line = std::string(70, 'x') + "\U0001F44D\U0001F3FD";
  Write("thumbs.txt", line + "\nsecond\n");
  std::unique_ptr<TmuxSession> tmux = Open("thumbs.txt", {});
  if (HasFailure()) return;
  // The line shifts left by one and back: the cluster drawn at column 76,
  // then at 77, where its second glyph no longer fits.
  ASSERT_TRUE(tmux->SendKeys({"Delete"}));
  ASSERT_TRUE(tmux->WaitFor(
      [](const Capture& c) {
        return c.Row(3).find("│" + std::string(69, 'x') + "\U0001F44D") != std::string::npos;
      },
      kTimeoutMs))
      << tmux->Snapshot().Text();
  ASSERT_TRUE(tmux->SendKeys({"C-z"}));
  ASSERT_TRUE(tmux->WaitFor(
      [](const Capture& c) {
        return c.Row(3).find("│" + std::string(70, 'x')) != std::string::npos;
      },
      kTimeoutMs))
      << tmux->Snapshot().Text();
  const Capture shot = tmux->Snapshot();
  EXPECT_TRUE(shot.Row(4).starts_with("    2 │second ")) << shot.Text();
  EXPECT_TRUE(shot.Row(22).starts_with(" EDIT   1:")) << shot.Text();
}

// Typing and deleting in a line longer than the screen moves the rest of
// the line, and scrolling sideways every line: tarvo has tmux slide those
// rows itself (insert and delete characters) and writes only the cells that
// are new. What tmux then shows must be the text, also where a wide
// character is cut by the left edge.
TEST_F(TmuxE2eTest, RowsSlidByTheTerminalShowTheText) {
  std::string ascii, digits, wide;
  for (int i = 0; i < 10; ++i) ascii += "abcdefghij", digits += "0123456789";
  for (int i = 0; i < 50; ++i) wide += "中";
  Write("long.txt", ascii + "\n" + wide + "\n" + digits + "\n");
  std::unique_ptr<TmuxSession> tmux = Open("long.txt", {});
  if (HasFailure()) return;

  // Row r of the text area with the file's lines shown from display column
  // `left` on, `typed` x's at the start of the first line.
  auto expect_rows = [&](int typed, int left) {
    const std::string first = std::string(static_cast<size_t>(typed), 'x') + ascii;
    std::string cjk = left % 2 == 1 ? " " : "";
    for (int column = (left + 1) / 2 * 2; column - left + 2 <= 73; column += 2) cjk += "中";
    const std::string want[] = {"    1 │" + first.substr(static_cast<size_t>(left), 73),
                                "    2 │" + cjk,
                                "    3 │" + digits.substr(static_cast<size_t>(left), 73)};
    const bool shown = tmux->WaitFor(
        [&](const Capture& c) {
          for (int r = 0; r < 3; ++r) {
            if (c.Row(3 + r).substr(0, want[r].size()) != want[r]) return false;
          }
          return true;
        },
        kTimeoutMs);
    EXPECT_TRUE(shown) << "typed " << typed << ", left " << left << "\n" << tmux->Snapshot().Text();
  };

  // One key a frame, so each frame slides by one: typing at the line's
  // start, typing past the right edge (every row scrolls), deleting.
  int typed = 0;
  for (int step = 0; step < 78; ++step) {
    ASSERT_TRUE(tmux->SendKeys({"x"}));
    ++typed;
    ASSERT_TRUE(tmux->WaitForText("EDIT   1:" + std::to_string(typed + 1), kTimeoutMs))
        << tmux->Snapshot().Text();
  }
  expect_rows(typed, typed - 71);
  for (int step = 0; step < 4; ++step) {
    ASSERT_TRUE(tmux->SendKeys({"BSpace"}));
    --typed;
    ASSERT_TRUE(tmux->WaitForText("EDIT   1:" + std::to_string(typed + 1), kTimeoutMs))
        << tmux->Snapshot().Text();
  }
  expect_rows(typed, 78 - 71);
  ASSERT_TRUE(tmux->SendKeys({"Home"}));
  expect_rows(typed, 0);
}

// less's `v` runs $VISUAL +LINE FILE, LINE the line in the middle of its
// screen: tarvo opens the file with the cursor at the start of that line,
// in view, and less goes on once it quits.
TEST_F(TmuxE2eTest, LessHandsItsFileOverAtItsLine) {
  std::string text;
  for (int i = 1; i <= 300; ++i) text += "line " + std::to_string(i) + "\n";
  Write("long.txt", text);
  TmuxOptions options;
  options.command = {"env",
                     "-u",
                     "LESS",
                     "-u",
                     "LESSEDIT",
                     "-u",
                     "LESSSECURE",
                     std::string("VISUAL=") + TARVO_BINARY,
                     std::string("EDITOR=") + TARVO_BINARY,
                     "less",
                     PathOf("long.txt")};
  options.home = dir_.string();
  TmuxSession tmux(std::move(options));
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  ASSERT_TRUE(tmux.WaitForText("line 23", kTimeoutMs)) << tmux.Snapshot().Text();
  ASSERT_TRUE(tmux.SendKeys({"200g"}));
  ASSERT_TRUE(
      tmux.WaitFor([](const Capture& c) { return c.Row(0).starts_with("line 200 "); }, kTimeoutMs))
      << tmux.Snapshot().Text();
  ASSERT_TRUE(tmux.SendKeys({"v"}));
  ASSERT_TRUE(tmux.WaitForText("TARVO  /  long.txt", kTimeoutMs)) << tmux.Snapshot().Text();

  const Capture shot = tmux.Snapshot();
  const std::string status = shot.Row(22);
  ASSERT_TRUE(status.starts_with(" EDIT   ")) << shot.Text();
  const int line = std::atoi(status.c_str() + 8);
  EXPECT_EQ(status.substr(8, std::to_string(line).size() + 3), std::to_string(line) + ":1 ")
      << status;
  EXPECT_GT(line, 200) << shot.Text();
  EXPECT_LT(line, 223) << shot.Text();
  // As Ctrl+G shows a line below the view: on the last text row.
  EXPECT_TRUE(shot.Row(21).starts_with("  " + std::to_string(line) + " │line " +
                                       std::to_string(line) + " "))
      << shot.Text();

  ASSERT_TRUE(tmux.SendKeys({"C-q"}));
  ASSERT_TRUE(
      tmux.WaitFor([](const Capture& c) { return c.Row(0).starts_with("line 200 "); }, kTimeoutMs))
      << tmux.Snapshot().Text();
  ASSERT_TRUE(tmux.SendKeys({"q"}));
  ASSERT_TRUE(
      tmux.WaitFor([&](const Capture&) { return tmux.ExitStatus().has_value(); }, kTimeoutMs));
  EXPECT_EQ(tmux.ExitStatus(), 0);
}

// Without an alternate screen (tmux's alternate-screen off, the Linux
// console, GNU screen by default) quitting leaves a clean screen and the
// shell's next prompt at the top, not inside the last frame.
TEST_F(TmuxE2eTest, WithoutAnAlternateScreenQuittingLeavesACleanScreen) {
  Write("notes.txt", "hello world\n");
  TmuxOptions options{.options = {"alternate-screen off"}};
  options.command = {"sh", "-c", "\"$0\" \"$1\"; echo prompt; exec sleep 60", TARVO_BINARY,
                     PathOf("notes.txt")};
  options.home = dir_.string();
  TmuxSession tmux(std::move(options));
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  ASSERT_TRUE(tmux.WaitForText("TARVO  /  notes.txt", kTimeoutMs)) << tmux.Snapshot().Text();
  ASSERT_TRUE(tmux.SendKeys({"C-q"}));
  ASSERT_TRUE(tmux.WaitForText("prompt", kTimeoutMs)) << tmux.Snapshot().Text();
  const Capture shot = tmux.Snapshot();
  EXPECT_EQ(shot.Row(0), "prompt" + std::string(74, ' ')) << shot.Text();
  for (int y = 1; y < 24; ++y) EXPECT_EQ(shot.Row(y), std::string(80, ' ')) << shot.Text();
}

// tmux takes the cursor colour and passes it on to the terminal it runs in,
// with that terminal's Cs. A SIGTERM's way out gives tmux the pane's own
// colour back: redrawing the pane afterwards sets none (after a SIGKILL it
// would set tarvo's colour again).
TEST_F(TmuxE2eTest, TmuxTakesTheCursorColourAndItsResetOnSigterm) {
  Write("notes.txt", "hello\n");
  TmuxOptions options{.term = "tmux-256color"};
  options.command = {"sh",
                     "-c",
                     "\"$1\" \"$2\" & echo $! > \"$0\"; wait; echo ended; exec sleep 60",
                     PathOf("pid"),
                     TARVO_BINARY,
                     PathOf("notes.txt")};
  options.home = dir_.string();
  TmuxSession tmux(std::move(options));
  ASSERT_TRUE(tmux.Started()) << tmux.Error();
  ASSERT_TRUE(tmux.WaitForText("TARVO  /  notes.txt", kTimeoutMs)) << tmux.Snapshot().Text();

  // A client in a terminal of its own, which tmux sends what it passes on.
  PtyOptions attach;
  attach.binary = "/usr/bin/tmux";
  attach.args = {"-L", tmux.Socket(), "-f", "/dev/null", "attach"};
  attach.home = dir_.string();
  attach.unset = {"TMUX"};
  PtySession client(std::move(attach));
  ASSERT_TRUE(client.Started()) << client.StartError();
  const std::optional<std::string> passed_on =
      testing::Terminfo("xterm-256color", "Cs", {"rgb:df/e7/f4"});
  ASSERT_TRUE(passed_on.has_value());
  auto client_shows = [&](std::string_view text, size_t from) {
    return client.WaitFor([&] { return client.Output().find(text, from) != std::string::npos; },
                          kTimeoutMs);
  };
  ASSERT_TRUE(client_shows(*passed_on, 0)) << "tmux did not pass the colour on";

  int pid = 0;
  std::ifstream(PathOf("pid")) >> pid;
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_TRUE(client_shows("ended", 0)) << client.Output();
  const size_t after = client.Output().size();
  client.Resize(70, 20);  // tmux redraws the whole pane
  ASSERT_TRUE(client_shows("ended", after)) << client.Output().substr(after);
  EXPECT_EQ(client.Output().find("\x1b]12;", after), std::string::npos)
      << "the pane still has tarvo's cursor colour";
}

}  // namespace
}  // namespace tarvo::e2e
