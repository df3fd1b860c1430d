#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "term/screen.hpp"

namespace tarvo::term {

// One terminal cell. A wide character occupies its cell (width 2) and the
// cell to its right, which holds a continuation (width 0, main 0).
struct Cell {
  char32_t main = U' ';
  std::u32string combining;
  Style style;
  uint8_t width = 1;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// CONTRACT (implemented in cell_grid.cpp): the cell grid that both the real
// and the simulated screen draw into.
// - Set() of a cluster whose width (unicode::ClusterWidth of main+combining,
//   at least 1) is 2 writes the cell and a continuation to its right; it is
//   dropped when it would go into the last column.
// - Overwriting either half of a wide character turns the other half into a
//   blank in its own style.
// - Out-of-range coordinates are ignored. Control characters are stored as
//   given; the renderer never writes them raw.
class CellGrid {
 public:
  CellGrid() = default;
  explicit CellGrid(Size size, Style style = {});

  Size GetSize() const { return size_; }
  void Resize(Size size);      // keeps what fits, blanks the rest
  void Clear(Style style);     // every cell a blank in style
  void Set(int x, int y, char32_t main, std::u32string_view combining, Style style);
  const Cell& At(int x, int y) const { return cells_[static_cast<size_t>(y) * size_.width + x]; }

 private:
  Size size_;
  std::vector<Cell> cells_;
};

}  // namespace tarvo::term
