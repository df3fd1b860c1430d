#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "term/frame/cell_grid.hpp"
#include "term/frame/terminal_kind.hpp"

namespace tarvo::term {

struct CursorState {
  bool visible = false;
  int x = 0, y = 0;
};

// Turns cell grids into terminal output, sending only what differs from the
// frame before, in few bytes: rows that moved are scrolled by the terminal
// and text that slid along a row is slid, where the terminal can; blanks a
// row ends with are erased where erasing is exact; cells are written row by
// row or grouped by pen, whichever is shorter, starting with the pen the
// terminal has.
class Renderer {
 public:
  explicit Renderer(ColorMode mode, TerminalCaps caps = {});

  // Bytes of one frame bringing the terminal from the last frame to `next`
  // (everything when Invalidate() was called or the size changed), wrapped
  // in synchronized output (DEC 2026) unless it is a few cells of one or two
  // rows; cursor hidden while drawing a large one; an unchanged frame writes
  // nothing but cursor state. The scroll region is whole again at the end.
  // Settles `next` and forgets its damage: when the next frame comes from
  // the same grid, only the spans it changed since are compared.
  std::string Frame(CellGrid& next, CursorState cursor);

  // Forget what the terminal shows: the next frame repaints every cell.
  void Invalidate();

 private:
  // The cursor's column after a cell whose width terminals disagree on, or
  // in the last column: its row is known, the column is not.
  static constexpr int kUnknownColumn = -1;
  // A cell's place on the screen (not a position in the text).
  struct CellPlace {
    int x = 0, y = 0;
    friend bool operator==(const CellPlace&, const CellPlace&) = default;
  };
  // Colours as the terminal receives them (24-bit value or palette index),
  // and bold, which is how the Linux console brightens a foreground.
  struct Pen {
    uint32_t fg = 0, bg = 0;
    bool bold = false;
    friend bool operator==(const Pen&, const Pen&) = default;
  };
  // Cells [begin, end) of row y to write, all in one style; or, erase, the
  // row from begin on erased in that style.
  struct Run {
    int y = 0, begin = 0, end = 0;
    Style style;
    Pen pen;
    bool erase = false;
    bool ordered = false;  // placed in the order grouped by pen
  };
  // What the terminal is known to be in; nullopt when unknown.
  struct Known {
    std::optional<CellPlace> at;
    std::optional<Pen> pen;
  };

  // Scrolls a block of rows of what the terminal shows where that brings it
  // closer to `next`; whether it did.
  bool ScrollRows(std::string& out, const CellGrid& next);
  // Scrolls the terminal and what it is known to show.
  void WriteScroll(std::string& out, const RowScroll& scroll);
  // Slides row y of what the terminal shows where that brings it closer to
  // `next`; returns the end of the columns to compare then.
  int Slide(std::string& out, const CellGrid& next, CellGrid::Span span, int y);
  // Adds the runs that bring row y's columns in `span` to `next`.
  void CollectRuns(const CellGrid& next, CellGrid::Span span, int y, bool full);
  // Writes the runs, in the shorter of the two orders, and records them as
  // shown; `keep` is the pen the next frame most likely needs first.
  void WriteRuns(std::string& out, const CellGrid& next, std::optional<Pen> keep);
  void WriteRun(std::string& out, const CellGrid& next, const Run& run);
  // Notes where in `out` the cursor could be saved, when it is where the
  // frame ends with the pen wanted there.
  void NoteReturn(const std::string& out) {
    if (return_.at && !return_.saved_at && known_.at == return_.at && known_.pen == return_.pen) {
      return_.saved_at = out.size();
    }
  }
  // Whether re-sending the cells [from, to) of row y, unchanged, in `style`
  // costs fewer bytes than moving over them.
  bool ResendIsShorter(const CellGrid& next, int y, int from, int to, const Style& style) const;
  void MoveTo(std::string& out, CellPlace to);
  // The shortest bytes moving the cursor from `from` (nullopt: unknown),
  // written to `out` or counted (sequences::ByteCount).
  template <class Out>
  static void AppendMotion(Out& out, std::optional<CellPlace> from, CellPlace to);
  static size_t MotionBytes(std::optional<CellPlace> from, CellPlace to);
  // The bytes of moves and pens that writing the runs in `order` costs,
  // starting from `known`, which is left as the terminal would be.
  size_t OrderCost(const CellGrid& next, std::span<const size_t> order, Known& known);
  void SetPen(std::string& out, const Style& style);
  // The SGR sequence changing the terminal's pen from `pen` (nullopt:
  // unknown) to `want`: only what differs.
  template <class Out>
  void AppendPenChange(Out& out, std::optional<Pen> pen, Pen want) const;
  size_t PenChangeBytes(std::optional<Pen> from, Pen to) const;
  void WriteCell(std::string& out, const CellGrid& grid, int x, int y);
  // The column WriteCell surely leaves the cursor in, or kUnknownColumn.
  static int ColumnAfter(const CellGrid& grid, int x, int y);
  Pen PenFor(const Style& style) const;

  ColorMode mode_;
  TerminalCaps caps_;
  // The cells the terminal shows.
  CellGrid last_;
  bool valid_ = false;
  uint64_t epoch_ = 0;  // the damage epoch of the grid last drawn
  // Styles come in runs: the last one's pen is kept.
  Style inked_style_;
  Pen inked_pen_;
  bool inked_ = false;
  Known known_;
  // Where the frame leaves the cursor and the pen the next frame most likely
  // needs first (unset without sc and rc); once the cursor passes there with
  // that pen, where it could have been saved, to be restored at the end in
  // fewer bytes than a move and a pen.
  struct Return {
    std::optional<CellPlace> at;
    std::optional<Pen> pen;
    std::optional<size_t> saved_at;
  };
  Return return_;
  std::optional<bool> cursor_visible_;
  // Kept between frames so that a frame allocates nothing.
  std::vector<Run> runs_;
  std::vector<size_t> order_, by_pen_;
  // Row digests (CellGrid::RowDigest) of what the terminal shows, kept from
  // the frame that made them while nothing else was drawn; of `next`; and
  // which rows of `next` the terminal shows already, after a scroll.
  std::vector<uint64_t> shown_digests_, next_digests_;
  bool shown_digests_valid_ = false;
  std::vector<bool> rows_equal_;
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
