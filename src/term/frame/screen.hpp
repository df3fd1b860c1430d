#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "term/input/event.hpp"

namespace tarvo::term {

struct Color {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

constexpr Color Rgb(uint32_t hex) {
  return Color{static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8),
               static_cast<uint8_t>(hex)};
}

// The colours of terminals with 8 or 16 of them, in SGR order: 30-37, then
// the bright ones (90-97, or bold 30-37 on the Linux console).
enum class Ansi : uint8_t {
  Black,
  Red,
  Green,
  Yellow,
  Blue,
  Magenta,
  Cyan,
  White,
  BrightBlack,
  BrightRed,
  BrightGreen,
  BrightYellow,
  BrightBlue,
  BrightMagenta,
  BrightCyan,
  BrightWhite,
  Nearest,  // whichever of the 16 lies closest to the 24-bit colour
};

struct Style {
  Color fg{255, 255, 255};
  Color bg{0, 0, 0};
  // What terminals of 8 or 16 colours show instead. A theme chooses them by
  // hand: the nearest colours can lose all contrast between its parts. A
  // background is one of the first 8, the only ones every such terminal has.
  Ansi basic_fg = Ansi::Nearest;
  Ansi basic_bg = Ansi::Nearest;
  friend bool operator==(const Style&, const Style&) = default;
};

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The most cells a screen draws. A larger terminal shows the frame in its
// top left corner and the rest blank, so no size a kernel can report costs
// more than a few tens of MiB.
inline constexpr Size kMaxScreenSize{2048, 1024};

constexpr Size ClampToMaxScreen(Size size) {
  return Size{std::clamp(size.width, 0, kMaxScreenSize.width),
              std::clamp(size.height, 0, kMaxScreenSize.height)};
}

// What the editor sees of a terminal. TtyScreen drives a real one; SimScreen
// keeps everything in memory for tests.
class Screen {
 public:
  virtual ~Screen() = default;

  virtual Result<void> Init() = 0;
  virtual void Fini() = 0;
  virtual void EnableMouse() = 0;  // button presses/releases and drags, SGR
  virtual void EnablePaste() = 0;  // bracketed paste

  // Blocks for the next event; nullopt once input has ended for good.
  virtual std::optional<Event> PollEvent() = 0;
  // True when PollEvent would return at once (an event is already waiting).
  // Input that arrived after a read that left none unread may wait for the
  // next PollEvent: a frame is then drawn first.
  virtual bool HasPendingEvent() = 0;
  // The signal that ended input (SIGTERM, SIGHUP, ...), 0 if none.
  virtual int EndSignal() const { return 0; }

  virtual Size GetSize() const = 0;
  virtual void SetDefaultStyle(Style style) = 0;
  virtual void Clear() = 0;
  virtual void SetCell(int x, int y, char32_t main, std::u32string_view combining, Style style) = 0;
  // Printable ASCII from (x, y) rightwards, a cell per byte: SetCell for
  // each byte in one call, as most of a frame is such text.
  virtual void SetAsciiCells(int x, int y, std::string_view ascii, Style style) = 0;
  // Row y shows in this frame what it showed in the last one: for a caller
  // that knows nothing there changed, instead of setting every cell again.
  virtual void KeepRow(int y) = 0;
  // The rows [top, bottom] show, in this frame, what they showed in the
  // last one moved up (n > 0) or down (n < 0) by |n|; the rows opened up
  // are blank. After Clear, before the rows are drawn or kept: the
  // terminal can then move them too instead of being sent them again.
  virtual void MoveRows(int top, int bottom, int n) = 0;
  // No row shows in this frame what another row showed in the last one:
  // the caller draws each where it was. The terminal then need not look
  // for rows to scroll. After Clear; a move of rows takes it back.
  virtual void RowsStayed() = 0;
  virtual void ShowCursor(int x, int y) = 0;
  virtual void HideCursor() = 0;
  virtual void Show() = 0;                                // send what changed
  virtual void Sync() = 0;                                // repaint every cell
  virtual void SetClipboard(std::string_view bytes) = 0;  // OSC 52
  // The cursor's colour while the screen is up, where the terminal takes
  // one; leaving gives the terminal its own back.
  virtual void SetCursorColor(Color color) = 0;
};

}  // namespace tarvo::term
