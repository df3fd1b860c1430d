#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/frame/screen.hpp"
#include "unicode/ascii.hpp"
#include "unicode/grapheme.hpp"

namespace tarvo::term {

// The most code points one cell draws of a cluster: terminals keep only a
// handful of combining marks anyway, and a frame stays small whatever the text.
inline constexpr int kMaxCellCodePoints = 32;

// One terminal cell as a grid holds it. A wide character occupies its cell
// (width 2) and the cell to its right, which holds a continuation (width 0,
// main 0). `combining` points into the grid and lasts until it next changes.
struct Cell {
  char32_t main = U' ';
  std::u32string_view combining;
  Style style;
  uint8_t width = 1;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// When the view moves up or down, most rows reappear a few rows away. A
// terminal scrolls a block of rows itself (a scroll region and a scroll, or
// lines deleted and inserted within it) for a few bytes instead of their
// cells, and only the rows it opens are drawn again.
struct RowScroll {
  int top = 0, bottom = 0;  // the region: rows [top, bottom]
  int n = 0;                // > 0 moves its rows up by n, < 0 down by -n, 0 none
  friend bool operator==(const RowScroll&, const RowScroll&) = default;
};

// CONTRACT (implemented in cell_grid.cpp): the cell grid that both the real
// and the simulated screen draw into.
// - Its size is at most kMaxScreenSize; larger sizes are cut to it.
// - Set() keeps at most kMaxCellCodePoints code points of a cluster. A
//   cluster whose width (unicode::CellWidth of what is kept, a TAB as a
//   control) is 2 writes the cell and a continuation to its right; it is
//   dropped when it would go into the last column.
// - Overwriting either half of a wide character turns the other half into a
//   blank in its own style.
// - Out-of-range coordinates are ignored. Control characters are stored as
//   given; the renderer never writes them raw.
// - A cell costs 20 bytes; combining marks live in one pool per grid, which
//   holds at most about twice the marks the cells show.
// - A frame that changes little costs little. Clear() touches no cell: a
//   cell not set again before the next Settle() turns into a blank then (At()
//   shows it blank at once). Setting a cell to what it holds changes nothing.
//   The grid keeps, per row, the span of columns that changed since its
//   damage was last forgotten, so a reader compares only those.
class CellGrid {
 public:
  // Columns [begin, end) of one row; empty when begin >= end.
  struct Span {
    int begin = 0;
    int end = 0;
    bool Empty() const { return begin >= end; }
    friend bool operator==(const Span&, const Span&) = default;
  };

  CellGrid() = default;
  explicit CellGrid(Size size, Style style = {});

  Size GetSize() const { return size_; }
  void Resize(Size size);   // keeps what fits, blanks the rest
  void Clear(Style style);  // every cell a blank in style; O(rows)
  void Set(int x, int y, char32_t main, std::u32string_view combining, Style style);
  // Set for each byte of printable ASCII, from (x, y) rightwards.
  void SetAscii(int x, int y, std::string_view ascii, Style style);
  // Every cell of row y counts as set in this frame to what it holds, its
  // blanks included: the same as drawing the row again when Clear's style is
  // the last frame's.
  // O(1): the row is stamped whole, not cell by cell.
  void Keep(int y) {
    if (static_cast<unsigned>(y) >= static_cast<unsigned>(size_.height)) return;
    rows_[y].kept = frame_;
    // Every inked cell is now one drawn in this frame.
    rows_[y].drawn_ink = rows_[y].ink;
  }
  // Blanks the cells Clear() left to it. Everything below reads the cells as
  // they are stored, so it comes first.
  void Settle();

  // The columns of row y that may differ from what the row held when the
  // damage was last forgotten.
  Span Damaged(int y) const { return rows_[y].damage; }
  // Makes the grid as it is now the base of later damage, and returns an
  // epoch that DamageEpoch() keeps until the grid next changes base. No other
  // grid, nor a copy of this one, ever shows the same epoch, so a reader that
  // kept it knows whether Damaged() is relative to what it last read.
  uint64_t ForgetDamage();
  uint64_t DamageEpoch() const { return epoch_.value; }

  // For a copy of what a grid shows, kept up to date cell by cell: the
  // first column from x on, before end, where row y differs from `other`
  // (of the same size; end when none does), and a cell taken from it as it
  // is, half of a wide character or not. Both grids settled.
  int NextDifference(int x, int end, int y, const CellGrid& other) const;
  void CopyAt(int x, int y, const CellGrid& other);
  // Whether cell (x, y) equals cell (other_x, y) of `other`. Both settled.
  bool SameCell(int x, int y, const CellGrid& other, int other_x) const {
    return SameSlot(slots_[Index(x, y)], other, other.slots_[other.Index(other_x, y)]);
  }
  // What a terminal's insert (n > 0) or delete (n < 0) of |n| characters at
  // column x does to row y: the cells from x on move right or left, those
  // pushed past the edge are gone, and the columns opened up, which
  // terminals fill each their own way, hold a cell that equals none drawn.
  void Slide(int x, int y, int n);
  // What a terminal's scroll of rows [top, bottom] by n does: the rows move
  // up (n > 0) or down (n < 0) by |n|, those pushed past the region are
  // gone, and the rows opened up, which a terminal fills as its rule for
  // erasing says, hold cells that equal none drawn (as Slide's).
  void Scroll(int top, int bottom, int n);
  // For a grid drawn frame after frame, when the caller draws rows that
  // moved: the rows [top, bottom] move up (n > 0) or down (n < 0) by |n| as
  // Scroll's do, keeping what they hold, their damage and whether they were
  // drawn in this frame; the rows opened up are blanks in Clear's style,
  // damaged whole. Until the damage is next forgotten, MovedRows() tells
  // the scroll that brings the rows as they were to where they are now
  // (moves of one region add up), so that a reader that shows the grid as
  // it was can scroll too and go on comparing only the damage; nullopt when
  // there is none or the moves did not add up to one (then every row counts
  // as damaged whole).
  void MoveRows(int top, int bottom, int n);
  std::optional<RowScroll> MovedRows() const { return moved_; }
  // For the same grid, after Clear: the caller says no row shows in this
  // frame what another row showed when the damage was last forgotten, so a
  // reader need not look for a scroll. Stayed() tells so until the next
  // Clear, the damage is forgotten or rows move.
  void RowsStayed() { stayed_ = true; }
  bool Stayed() const { return stayed_; }
  // How many cells of row y differ from row other_y of `other` (of the same
  // width). Both settled.
  int CountDifferences(int y, const CellGrid& other, int other_y) const;
  // A digest of row y's cells: equal rows have equal ones. Settled.
  uint64_t RowDigest(int y) const;
  // The first column of the blanks (spaces without marks) in the style of
  // the last cell that row y ends with; the width when it ends otherwise.
  // Settled.
  int BlankTail(int y) const;
  bool IsContinuation(int x, int y) const { return slots_[Index(x, y)].width == 0; }
  // Whether cell (x, y) of a settled grid holds printable ASCII without
  // marks: one column, written as its byte (the renderer's shortcut).
  bool HoldsPrintableAscii(int x, int y) const {
    const Slot& slot = slots_[Index(x, y)];
    return slot.mark_count == 0 && unicode::IsPrintableAscii(slot.main);
  }

  // Whether every row's ink and drawn_ink are what its cells say (Row's
  // invariants; tests).
  bool RowCountsHold() const;

  // Heap bytes held: the cells, the rows' records and the pool of marks.
  size_t MemoryBytes() const {
    return slots_.capacity() * sizeof(Slot) + rows_.capacity() * sizeof(Row) +
           row_slots_.capacity() * sizeof(int) + marks_.capacity() * sizeof(char32_t);
  }
  Cell At(int x, int y) const {
    const Slot& slot = slots_[Index(x, y)];
    if (pending_clear_ && !Stamped(rows_[y], slot)) return Cell{U' ', {}, clear_style_, 1};
    return Cell{slot.main, std::u32string_view(marks_.data() + slot.marks, slot.mark_count),
                slot.style, slot.width};
  }

 private:
  struct Slot {
    char32_t main = U' ';
    uint32_t marks = 0;  // where its combining marks start in marks_
    Style style;
    uint8_t width = 1;
    uint8_t mark_count = 0;
    uint16_t stamp = 0;  // the frame (count of Clear calls) that last set it
  };
  static_assert(sizeof(Slot) <= 20);

  // What the grid keeps per row, so that a frame costs what it changes.
  // Invariants, true between calls:
  // - ink counts the row's cells that are not a blank in clear_style_
  //   (Inked), an opened cell included;
  // - drawn_ink counts those of them stamped in this frame, so
  //   drawn_ink <= ink, and Settle has nothing to blank in a row where the
  //   two are equal;
  // - damage holds every column whose cell changed since ForgetDamage (it
  //   may hold more).
  // - a cell counts as set in this frame when its own stamp or its row's
  //   `kept` is the frame (Stamped).
  struct Row {
    int ink = 0;
    int drawn_ink = 0;
    Span damage;
    uint16_t kept = 0;  // the frame that kept the whole row
  };

  // The width of a cell in a column a terminal's insert or delete of
  // characters opened (Slide). Terminals fill such columns each their own
  // way, so the grid must not believe it knows what they show: no cell has
  // this width, so the cell equals none drawn and the next frame always
  // writes that column.
  static constexpr uint8_t kOpenedWidth = 3;

  // A number no other grid holds: copies take a fresh one.
  struct Epoch {
    uint64_t value = Next();
    Epoch() = default;
    Epoch(const Epoch&) : value(Next()) {}
    Epoch& operator=(const Epoch&) {
      value = Next();
      return *this;
    }
    static uint64_t Next();
  };

  static void Widen(Span& span, int begin, int end) {
    if (span.Empty()) {
      span = {begin, end};
      return;
    }
    span.begin = std::min(span.begin, begin);
    span.end = std::max(span.end, end);
  }
  static bool SameStyle(const Style& a, const Style& b) {
    static_assert(sizeof(Style) == sizeof(uint64_t));
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
  }
  bool SameSlot(const Slot& a, const CellGrid& other, const Slot& b) const {
    return a.main == b.main && a.width == b.width && SameStyle(a.style, b.style) &&
           a.mark_count == b.mark_count &&
           (a.mark_count == 0 ||
            std::equal(marks_.begin() + a.marks, marks_.begin() + a.marks + a.mark_count,
                       other.marks_.begin() + b.marks));
  }
  bool Inked(const Slot& slot) const {
    return slot.main != U' ' || slot.width != 1 || slot.mark_count != 0 ||
           !SameStyle(slot.style, clear_style_);
  }
  size_t Index(int x, int y) const {
    return static_cast<size_t>(row_slots_[static_cast<size_t>(y)]) * size_.width + x;
  }

  bool Stamped(const Row& row, const Slot& slot) const {
    return slot.stamp == frame_ || row.kept == frame_;
  }
  // A cell set to what it holds already: only counted as drawn.
  void Stamp(Row& row, Slot& slot) {
    if (Stamped(row, slot)) return;
    slot.stamp = frame_;
    row.drawn_ink += Inked(slot);
  }
  void SetSlow(int x, int y, char32_t main, std::u32string_view combining, Style style);
  // Set's common case: printable ASCII at (x, y), in range. False when the
  // cell is part of something wider, which takes the slow path.
  bool SetPrintable(int x, Row& row, Slot& slot, char32_t main, Style style);
  // Every change of a stored cell goes through here, so that the row's
  // counts and damage stay true. The marks `value` points at are the
  // caller's to account for.
  void Store(int x, int y, Slot value);
  void Blank(int x, int y);  // a blank in the style the cell has
  void Recount(int y);
  void Compact();
  // Moves the rows as Scroll and MoveRows say: the opened ones are all
  // `opened`, the marks of those pushed out are no longer live.
  void ShiftRows(int top, int bottom, int n, const Slot& opened);

  Size size_;
  std::vector<Slot> slots_;
  // Where each row's cells lie in slots_, so that moving rows moves no cells.
  std::vector<int> row_slots_;
  std::vector<Row> rows_;
  std::u32string marks_;
  size_t live_marks_ = 0;  // marks_ still used by a slot
  Style clear_style_;
  uint16_t frame_ = 0;
  bool pending_clear_ = false;  // cells not stamped in this frame are blanks
  Epoch epoch_;
  std::optional<RowScroll> moved_;  // MovedRows()
  bool moves_lost_ = false;         // moves since ForgetDamage did not add up
  bool stayed_ = false;             // Stayed()
};

inline bool CellGrid::SetPrintable(int x, Row& row, Slot& slot, char32_t main, Style style) {
  if (slot.width != 1 || slot.mark_count != 0) return false;
  if (slot.main == main && SameStyle(slot.style, style)) {
    Stamp(row, slot);
    return true;
  }
  const int change = static_cast<int>(main != U' ' || !SameStyle(style, clear_style_)) -
                     static_cast<int>(Inked(slot));
  row.ink += change;
  if (Stamped(row, slot)) row.drawn_ink += change;
  slot.main = main;
  slot.style = style;
  Stamp(row, slot);
  Widen(row.damage, x, x + 1);
  return true;
}

// The common case inline: printable ASCII over a narrow cell without marks,
// which touches no other cell.
inline void CellGrid::Set(int x, int y, char32_t main, std::u32string_view combining, Style style) {
  if (static_cast<unsigned>(x) < static_cast<unsigned>(size_.width) &&
      static_cast<unsigned>(y) < static_cast<unsigned>(size_.height) && combining.empty() &&
      unicode::IsPrintableAscii(main) &&
      SetPrintable(x, rows_[y], slots_[Index(x, y)], main, style)) {
    return;
  }
  SetSlow(x, y, main, combining, style);
}

// SetPrintable over a stretch, with what it keeps per row summed once: the
// counts change by sums and the damage by one span, so the cells in between
// cost a few compares each.
inline void CellGrid::SetAscii(int x, int y, std::string_view ascii, Style style) {
  if (static_cast<unsigned>(y) >= static_cast<unsigned>(size_.height)) return;
  const int from = std::max(x, 0);
  const int to = static_cast<int>(
      std::min<int64_t>(int64_t{x} + static_cast<int64_t>(ascii.size()), size_.width));
  Row& row = rows_[y];
  Slot* const cells = &slots_[Index(0, y)];
  const bool kept = row.kept == frame_;
  const bool inked_style = !SameStyle(style, clear_style_);
  int ink = 0;
  int drawn_ink = 0;
  Span changed;
  for (int at = from; at < to; ++at) {
    const auto c = static_cast<unsigned char>(ascii[static_cast<size_t>(at - x)]);
    Slot& slot = cells[at];
    // Most cells of a frame hold what they are set to already.
    if (slot.main == c && SameStyle(slot.style, style) && slot.width == 1 && slot.mark_count == 0) {
      if (!kept && slot.stamp != frame_) {
        slot.stamp = frame_;
        drawn_ink += c != U' ' || inked_style;
      }
      continue;
    }
    if (!unicode::IsPrintableAscii(c) || slot.width != 1 || slot.mark_count != 0) {
      SetSlow(at, y, c, {}, style);
      continue;
    }
    const bool stamped = kept || slot.stamp == frame_;
    const bool inked = c != U' ' || inked_style;
    if (slot.main != c || !SameStyle(slot.style, style)) {
      const int change =
          static_cast<int>(inked) -
          static_cast<int>(slot.main != U' ' || !SameStyle(slot.style, clear_style_));
      ink += change;
      if (stamped) drawn_ink += change;
      slot.main = c;
      slot.style = style;
      if (changed.Empty()) changed.begin = at;
      changed.end = at + 1;
    }
    if (!stamped) {
      slot.stamp = frame_;
      drawn_ink += inked;
    }
  }
  row.ink += ink;
  row.drawn_ink += drawn_ink;
  if (!changed.Empty()) Widen(row.damage, changed.begin, changed.end);
}

}  // namespace tarvo::term
