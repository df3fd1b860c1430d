#include "term/cell_grid.hpp"

#include <algorithm>

#include "unicode/grapheme.hpp"

namespace tarvo::term {

namespace {

Cell Blank(Style style) {
  return Cell{U' ', {}, style, 1};
}

int CellWidth(char32_t main, std::u32string_view combining) {
  if (combining.empty() && unicode::IsLoneAscii(main)) return 1;
  std::u32string cluster(1, main);
  cluster += combining;
  return unicode::ClusterWidth(cluster) >= 2 ? 2 : 1;
}

bool IsContinuation(const Cell& cell) {
  return cell.width == 0;
}

}  // namespace

CellGrid::CellGrid(Size size, Style style)
    : size_{std::max(size.width, 0), std::max(size.height, 0)},
      cells_(static_cast<size_t>(size_.width) * size_.height, Blank(style)) {}

void CellGrid::Resize(Size size) {
  CellGrid next(size);
  const int width = std::min(size_.width, next.size_.width);
  const int height = std::min(size_.height, next.size_.height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      next.cells_[static_cast<size_t>(y) * next.size_.width + x] = At(x, y);
    }
    // A wide character cut in two by the new right edge must not survive as
    // half of itself.
    if (width == next.size_.width && width > 0) {
      Cell& last = next.cells_[static_cast<size_t>(y) * next.size_.width + width - 1];
      if (last.width == 2) last = Blank(last.style);
    }
  }
  *this = std::move(next);
}

void CellGrid::Clear(Style style) {
  std::fill(cells_.begin(), cells_.end(), Blank(style));
}

void CellGrid::Set(int x, int y, char32_t main, std::u32string_view combining, Style style) {
  if (x < 0 || y < 0 || x >= size_.width || y >= size_.height) return;
  const int width = CellWidth(main, combining);
  if (width == 2 && x + 1 >= size_.width) return;

  Cell* row = &cells_[static_cast<size_t>(y) * size_.width];
  // Break up every wide character the new cell lands on, leaving a blank in
  // the half that is not overwritten.
  for (int cx = x; cx < x + width; ++cx) {
    if (IsContinuation(row[cx]) && cx > 0 && cx == x) {
      row[cx - 1] = Blank(row[cx - 1].style);
    }
    if (row[cx].width == 2 && cx + 1 < size_.width && cx + 1 >= x + width) {
      row[cx + 1] = Blank(row[cx + 1].style);
    }
  }
  row[x] = Cell{main, std::u32string(combining), style, static_cast<uint8_t>(width)};
  if (width == 2) row[x + 1] = Cell{0, {}, style, 0};
}

}  // namespace tarvo::term
