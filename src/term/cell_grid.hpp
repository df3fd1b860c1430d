#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "term/screen.hpp"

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

// CONTRACT (implemented in cell_grid.cpp): the cell grid that both the real
// and the simulated screen draw into.
// - Its size is at most kMaxScreenSize; larger sizes are cut to it.
// - Set() keeps at most kMaxCellCodePoints code points of a cluster. A
//   cluster whose width (unicode::ClusterWidth of what is kept, at least 1)
//   is 2 writes the cell and a continuation to its right; it is dropped when
//   it would go into the last column.
// - Overwriting either half of a wide character turns the other half into a
//   blank in its own style.
// - Out-of-range coordinates are ignored. Control characters are stored as
//   given; the renderer never writes them raw.
// - A cell costs 20 bytes; combining marks live in one pool per grid, which
//   holds at most about twice the marks the cells show.
class CellGrid {
 public:
  CellGrid() = default;
  explicit CellGrid(Size size, Style style = {});

  Size GetSize() const { return size_; }
  void Resize(Size size);   // keeps what fits, blanks the rest
  void Clear(Style style);  // every cell a blank in style
  void Set(int x, int y, char32_t main, std::u32string_view combining, Style style);
  // For a copy of what a grid shows, kept up to date cell by cell: the
  // first column from x on where row y differs from `other` (of the same
  // size; the width when none does), and a cell taken from it as it is,
  // half of a wide character or not.
  int NextDifference(int x, int y, const CellGrid& other) const;
  void CopyAt(int x, int y, const CellGrid& other);
  // Heap bytes held: the cells and the pool of combining marks.
  size_t MemoryBytes() const {
    return slots_.capacity() * sizeof(Slot) + marks_.capacity() * sizeof(char32_t);
  }
  Cell At(int x, int y) const {
    const Slot& slot = slots_[static_cast<size_t>(y) * size_.width + x];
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
  };
  static_assert(sizeof(Slot) <= 20);

  Slot& SlotAt(int x, int y) { return slots_[static_cast<size_t>(y) * size_.width + x]; }
  void Blank(Slot& slot);  // a blank in the style the slot has
  void Compact();

  Size size_;
  std::vector<Slot> slots_;
  std::u32string marks_;
  size_t live_marks_ = 0;  // marks_ still used by a slot
};

}  // namespace tarvo::term
