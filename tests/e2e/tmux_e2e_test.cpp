// The real binary inside tmux, a terminal that is not our model of one: its
// screen as tmux keeps it, read with capture-pane.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "e2e/e2e_fixture.hpp"
#include "e2e/tmux_session.hpp"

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

}  // namespace
}  // namespace tarvo::e2e
