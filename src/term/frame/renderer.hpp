#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "term/frame/cell_grid.hpp"
#include "term/frame/terminal_kind.hpp"

namespace tarvo::term {

struct CursorState {
  bool visible = false;
  int x = 0, y = 0;
};

// Turns cell grids into terminal output, sending only what differs from the
// frame before.
class Renderer {
 public:
  explicit Renderer(ColorMode mode);

  // Bytes of one frame bringing the terminal from the last frame to `next`
  // (everything when Invalidate() was called or the size changed), wrapped
  // in synchronized output (DEC 2026); cursor hidden while drawing; an
  // unchanged frame writes nothing but cursor state. Settles `next` and
  // forgets its damage: when the next frame comes from the same grid, only
  // the spans it changed since are compared.
  std::string Frame(CellGrid& next, CursorState cursor);

  // Forget what the terminal shows: the next frame repaints every cell.
  void Invalidate();

 private:
  struct Pos {
    int x = 0, y = 0;
    friend bool operator==(const Pos&, const Pos&) = default;
  };
  // Colours as the terminal receives them (24-bit value or palette index),
  // and bold, which is how the Linux console brightens a foreground.
  struct Pen {
    uint32_t fg = 0, bg = 0;
    bool bold = false;
    friend bool operator==(const Pen&, const Pen&) = default;
  };

  // Slides row y of what the terminal shows where that brings it closer to
  // `next`; returns the end of the columns to compare then.
  int Slide(std::string& out, const CellGrid& next, CellGrid::Span span, int y);
  void MoveTo(std::string& out, Pos to);
  void SetPen(std::string& out, const Style& style);
  void WriteCell(std::string& out, const CellGrid& grid, int x, int y);
  Pen PenFor(const Style& style) const;

  ColorMode mode_;
  // The cells the terminal shows.
  CellGrid last_;
  bool valid_ = false;
  uint64_t epoch_ = 0;  // the damage epoch of the grid last drawn
  // Styles come in runs: the last one's pen is kept.
  Style inked_style_;
  Pen inked_pen_;
  bool inked_ = false;
  // What the terminal is known to be in; nullopt when unknown.
  std::optional<Pos> at_;
  std::optional<Pen> pen_;
  std::optional<bool> cursor_visible_;
};

// The most bytes posted to the system clipboard. The sequence is a third
// larger than the text: bigger ones crawl over SSH, and terminals and
// multiplexers drop them or choke on them.
inline constexpr size_t kMaxClipboardBytes = size_t{1} << 20;

// Posts bytes to the system clipboard: ESC ] 52 ; c ; <base64> BEL. Empty
// for more than kMaxClipboardBytes: such a copy stays with the editor.
std::string Osc52(std::string_view bytes);

// Sets the cursor's colour: ESC ] 12 ; #rrggbb BEL.
std::string CursorColor(Color color);

}  // namespace tarvo::term
