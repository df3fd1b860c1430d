#include "term/frame/terminal_kind.hpp"

#include <gtest/gtest.h>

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

TEST(TerminalKindTest, TheLinuxConsoleAloneTakesNoCursorColour) {
  for (const char* term : {"linux", "linux-16color"}) EXPECT_FALSE(TakesCursorColor(term)) << term;
  for (const char* term : {"xterm-256color", "rxvt-unicode-256color", "tmux-256color", "screen",
                           "linuxish", "", static_cast<const char*>(nullptr)}) {
    EXPECT_TRUE(TakesCursorColor(term)) << (term ? term : "(null)");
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
