#pragma once

#include "base/error.hpp"

// What the environment says about the terminal at the other end.
namespace tarvo::term {

// Basic16 and LinuxConsole show a style's basic_fg and basic_bg; the console
// has no SGR 90-97 and takes bold for bright.
enum class ColorMode { TrueColor, Palette256, Basic16, LinuxConsole };

// From the values of TERM and COLORTERM (either may be null): a TERM of the
// Linux console gives LinuxConsole whatever COLORTERM says; else "truecolor"
// or "24bit" in COLORTERM gives TrueColor, a TERM naming 256 colours
// Palette256, anything else (no TERM too) Basic16.
ColorMode DetectColorMode(const char* term, const char* colorterm);

// How the terminal can move rows and erase, as its terminfo entry says.
struct TerminalCaps {
  bool scroll_region = false;        // csr
  bool scroll_lines = false;         // indn and rin
  bool insert_delete_lines = false;  // il and dl
  // bce: erasing, and scrolling in blank rows, fills with the current
  // background; without it they take the terminal's own.
  bool back_color_erase = false;
  // sc and rc: the cursor's place saved and restored, and with it the pen
  // (the graphic rendition), as DEC's save cursor does.
  bool save_cursor = false;
  friend bool operator==(const TerminalCaps&, const TerminalCaps&) = default;

  // Whether the renderer can scroll a block of rows: a region and one way
  // to move the rows within it.
  bool ScrollsRows() const { return scroll_region && (scroll_lines || insert_delete_lines); }
};

// From the value of TERM (may be null), by family as the terminfo database
// describes it: nothing for a terminal it does not know, so that such a
// terminal gets every cell written.
TerminalCaps DetectCaps(const char* term);

// Whether the terminal takes a cursor colour (OSC 12) that it can give
// back: not the Linux console, which has no such sequence, nor rxvt, which
// takes one but can neither report nor reset it, so it would outlive tarvo.
bool TakesCursorColor(const char* term);

// Where a cursor colour cannot be given back (rxvt) or is not passed on
// (GNU screen, named by its STY, unless tmux runs inside it): tarvo draws
// the cell at the cursor in reverse, with the terminal's own cursor hidden,
// so the cursor shows whatever colours the terminal has. The values of TERM, STY and TMUX (null if
// unset).
bool DrawsOwnCursor(const char* term, const char* sty, const char* tmux);

// Fails, saying why, when TERM names a terminal that cannot move its cursor
// ("dumb", "unknown"), where a full-screen frame would come out as a scroll
// of garbage. An unset or empty TERM passes.
Result<void> CheckCursorAddressing(const char* term);

}  // namespace tarvo::term
