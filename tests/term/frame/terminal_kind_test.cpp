#include "term/frame/terminal_kind.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarvo::term {
namespace {

TEST(TerminalKindTest, ColourModeFromTermAndColorterm) {
  struct Case {
    const char* term;
    const char* colorterm;
    ColorMode mode;
  };
  const Case cases[] = {
      {"xterm-256color", "truecolor", ColorMode::TrueColor},
      {"xterm", "24bit", ColorMode::TrueColor},
      {nullptr, "truecolor", ColorMode::TrueColor},
      {"xterm-256color", nullptr, ColorMode::Palette256},
      {"screen-256color", "", ColorMode::Palette256},
      {"tmux-256color", nullptr, ColorMode::Palette256},
      {"xterm-256color", "yes", ColorMode::Palette256},
      {"xterm", nullptr, ColorMode::Basic16},
      {"screen", nullptr, ColorMode::Basic16},
      {"", nullptr, ColorMode::Basic16},
      {nullptr, nullptr, ColorMode::Basic16},
      {"linux", "", ColorMode::LinuxConsole},
      {"linux-16color", nullptr, ColorMode::LinuxConsole},
      // A COLORTERM carried over from elsewhere does not make the console
      // show 24-bit colours.
      {"linux", "truecolor", ColorMode::LinuxConsole},
      {"linuxish", nullptr, ColorMode::Basic16},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DetectColorMode(c.term, c.colorterm), c.mode)
        << (c.term ? c.term : "(null)") << " / " << (c.colorterm ? c.colorterm : "(null)");
  }
}

// A cursor colour only where it can be given back; tarvo's own cursor cell
// only where none can be, or none is passed on (GNU screen, not tmux).
TEST(TerminalKindTest, CursorColourOrOwnCursorCell) {
  const struct {
    const char* term;
    const char* sty;
    const char* tmux;
    bool takes_colour;
    bool own_cursor;
  } cases[] = {
      {"xterm-256color", nullptr, nullptr, true, false},
      {"tmux-256color", nullptr, "/tmp/tmux-0/default,1,0", true, false},
      {"screen", nullptr, "/tmp/tmux-0/default,1,0", true, false},
      {"screen", "4242.pts-0.host", nullptr, true, true},
      {"screen.xterm-256color", "4242.pts-0.host", "", true, true},
      {"screen", "4242.pts-0.host", "/tmp/tmux-0/default,1,0", true, false},
      {"rxvt-unicode-256color", nullptr, nullptr, false, true},
      {"rxvt-unicode", "", nullptr, false, true},
      {"rxvt", nullptr, nullptr, false, true},
      {"linux", nullptr, nullptr, false, false},
      {"linux-16color", nullptr, nullptr, false, false},
      {"linuxish", nullptr, nullptr, true, false},
      {"", nullptr, nullptr, true, false},
      {nullptr, nullptr, nullptr, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term ? c.term : "(null)") + " STY=" + (c.sty ? c.sty : "(null)") +
                 " TMUX=" + (c.tmux ? c.tmux : "(null)"));
    EXPECT_EQ(TakesCursorColor(c.term), c.takes_colour);
    EXPECT_EQ(DrawsOwnCursor(c.term, c.sty, c.tmux), c.own_cursor);
  }
}

TEST(TerminalKindTest, TerminalsThatCannotMoveTheCursorAreRefused) {
  for (const char* term : {"dumb", "unknown", "dumb-emacs-ansi"}) {
    const Result<void> checked = CheckCursorAddressing(term);
    ASSERT_FALSE(checked.has_value()) << term;
    EXPECT_EQ(checked.error().Message(),
              "TERM=" + std::string(term) + " names a terminal that cannot move its cursor");
  }
  for (const char* term : {"xterm", "linux", "screen", "tmux-256color", "vt100", "dumber", ""}) {
    EXPECT_TRUE(CheckCursorAddressing(term).has_value()) << term;
  }
  EXPECT_TRUE(CheckCursorAddressing(nullptr).has_value());
}

}  // namespace
}  // namespace tarvo::term
