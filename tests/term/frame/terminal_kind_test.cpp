/*
 * Tests the functions that judge the terminal from environment strings: DetectColorMode picks a
 * colour mode from TERM and COLORTERM, TakesCursorColor and DrawsOwnCursor decide how the cursor
 * is shown from TERM, STY and TMUX, CheckCursorAddressing refuses terminals that cannot move the
 * cursor, and DetectCaps fills a TerminalCaps table. The capability test compares that table with
 * the installed terminfo database through testing::Terminfo, so it depends on those entries being
 * present. Throughout, a null pointer stands for an unset variable, and each case runs on its own
 * with nothing shared between them.
 */
#include "term/frame/terminal_kind.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/terminfo.hpp"
#include "term/frame/sequences.hpp"

namespace tarvo::term {
namespace {

// TrueColor comes from a COLORTERM of truecolor or 24bit even without TERM, but never under a
// linux TERM. A 256color name gives Palette256 even beside an unknown COLORTERM such as "yes".
// "linux-16color" counts as the console while "linuxish" falls back to Basic16, so only "linux"
// itself or names going on with a dash match.
TEST(TerminalKindTest, ColourModeFromTermAndColorterm) {
  struct Case {
    const char* term;
    const char* colorterm;
    // The mode expected for this pair of values.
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
  // The message prints "(null)" for an unset variable, since a null char pointer cannot be
  // streamed.
  for (const auto& c : cases) {
    EXPECT_EQ(DetectColorMode(c.term, c.colorterm), c.mode)
        << (c.term ? c.term : "(null)") << " / " << (c.colorterm ? c.colorterm : "(null)");
  }
}

// A cursor colour only where it can be given back; tarvo's own cursor cell
// only where none can be, or none is passed on (GNU screen, not tmux).
TEST(TerminalKindTest, CursorColourOrOwnCursorCell) {
  // Each row gives TERM, STY and TMUX and both expected answers. Own cursor cells come where STY
  // is non-empty and TMUX is unset or empty, and for the rxvt family, which takes no cursor
  // colour. The linux console gets neither.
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
  // The trace names all three inputs, so a failure shows which combination broke.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term ? c.term : "(null)") + " STY=" + (c.sty ? c.sty : "(null)") +
                 " TMUX=" + (c.tmux ? c.tmux : "(null)"));
    // Only TERM decides whether a cursor colour is sent.
    EXPECT_EQ(TakesCursorColor(c.term), c.takes_colour);
    // A TMUX value wins over STY: the row with both set expects no own cursor.
    EXPECT_EQ(DrawsOwnCursor(c.term, c.sty, c.tmux), c.own_cursor);
  }
}

// "dumb" and "dumb-emacs-ansi" are refused but "dumber" is accepted, so the match is on the whole
// name or the name followed by a dash. Empty and null TERM pass, as nothing is known against them.
TEST(TerminalKindTest, TerminalsThatCannotMoveTheCursorAreRefused) {
  for (const char* term : {"dumb", "unknown", "dumb-emacs-ansi"}) {
    // Result<void> holds either nothing or an error whose message names the TERM value.
    const Result<void> checked = CheckCursorAddressing(term);
    // ASSERT stops this test before error() is read from a value that holds no error.
    ASSERT_FALSE(checked.has_value()) << term;
    EXPECT_EQ(checked.error().Message(),
              "TERM=" + std::string(term) + " names a terminal that cannot move its cursor");
  }
  for (const char* term : {"xterm", "linux", "screen", "tmux-256color", "vt100", "dumber", ""}) {
    EXPECT_TRUE(CheckCursorAddressing(term).has_value()) << term;
  }
  EXPECT_TRUE(CheckCursorAddressing(nullptr).has_value());
}

// The table says of each terminal what its terminfo entry says, and the
// sequences the renderer sends for each capability are the entry's own.
TEST(TerminalKindTest, CapabilitiesAreTheTerminfoDatabases) {
  using sequences::Csi;
  // Asks terminfo for the capability filled in with a count of 5, or with rows 5 and 9 for csr.
  // Where the entry has it, the bytes must equal the sequence the renderer would send. The answer
  // is whether the entry has it at all, so DetectCaps is checked for presence and the bytes are
  // checked separately.
  const auto has = [](const char* term, const char* cap, const std::string& ours) {
    // csr takes the region's two rows, the others a count.
    const std::optional<std::string> theirs =
        testing::Terminfo(term, cap,
                          std::string_view(cap) == "csr" ? std::vector<std::string>{"5", "9"}
                                                         : std::vector<std::string>{"5"});
    // An absent or empty answer means the entry lacks the capability, so nothing is compared.
    if (theirs && !theirs->empty()) {
      EXPECT_EQ(*theirs, ours) << term << " " << cap;
    }
    // Returns presence only; a mismatch in bytes has already failed above.
    return theirs && !theirs->empty();
  };
  // The list spans the xterm, screen, tmux, linux, rxvt and vt families and several terminals that
  // use xterm-like entries.
  for (const char* term :
       {"xterm",           "xterm-256color", "xterm-direct",   "screen",
        "screen-256color", "tmux",           "tmux-256color",  "linux",
        "linux-16color",   "rxvt",           "rxvt-unicode",   "rxvt-unicode-256color",
        "vt100",           "vt220",          "alacritty",      "st-256color",
        "vte-256color",    "gnome-256color", "putty-256color", "konsole-256color",
        "iterm2",          "mintty",         "ms-terminal"}) {
    // Every failure below is tagged with the terminal being checked.
    SCOPED_TRACE(term);
    // Without the entry there is nothing to compare with.
    ASSERT_TRUE(testing::Terminfo(term, "cup", {"0", "0"})) << "ncurses-term is missing";
    // Both sides of every comparison below must agree for the test to pass, whichever way the
    // entry goes.
    const TerminalCaps caps = DetectCaps(term);
    // The scroll region is claimed exactly where the entry has csr.
    EXPECT_EQ(caps.scroll_region, has(term, "csr", sequences::ScrollRegion(5, 9)));
    // Line scrolling needs both directions, indn and rin; one alone leaves the flag off.
    EXPECT_EQ(caps.scroll_lines, has(term, "indn", Csi(5, sequences::kScrollUp)) &&
                                     has(term, "rin", Csi(5, sequences::kScrollDown)));
    // Inserting and deleting lines likewise need both il and dl.
    EXPECT_EQ(caps.insert_delete_lines, has(term, "il", Csi(5, sequences::kInsertLines)) &&
                                            has(term, "dl", Csi(5, sequences::kDeleteLines)));
    // A flag that is set prints nothing and succeeds.
    EXPECT_EQ(caps.back_color_erase, testing::Terminfo(term, "bce").has_value());
    // The erase-to-end-of-line sequence is compared only where back colour erase is claimed.
    if (caps.back_color_erase) {
      EXPECT_EQ(testing::Terminfo(term, "el"), std::string(sequences::kEraseToEndOfLine));
    }
    // Saving the cursor is claimed only where sc and rc both equal the renderer's own sequences,
    // not merely where they exist.
    EXPECT_EQ(caps.save_cursor,
              testing::Terminfo(term, "sc") == std::string(sequences::kSaveCursor) &&
                  testing::Terminfo(term, "rc") == std::string(sequences::kRestoreCursor));
  }
}

// Unknown names, names that only begin like a known family ("sterm", "screenish") and null all get
// a TerminalCaps with nothing set.
TEST(TerminalKindTest, UnknownTerminalsAndEntriesOfOtherFamiliesGetNothing) {
  for (const char* term : {"", "xterm-kitty", "xterm-ghostty", "foot", "wezterm", "sterm",
                           "screenish", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(DetectCaps(term), TerminalCaps{}) << (term ? term : "(null)");
  }
  // A name with a dot is judged by the part before it, so "screen.xterm-256color" gets exactly
  // what "screen" gets.
  EXPECT_EQ(DetectCaps("screen.xterm-256color"), DetectCaps("screen"));
  // The screen entry lacks bce, so erasing there cannot be assumed to fill with the background
  // colour.
  EXPECT_FALSE(DetectCaps("screen").back_color_erase);
  // ScrollsRows holds for xterm-256color.
  EXPECT_TRUE(DetectCaps("xterm-256color").ScrollsRows());
  // It does not hold for vt100.
  EXPECT_FALSE(DetectCaps("vt100").ScrollsRows());
}

}  // namespace
}  // namespace tarvo::term
