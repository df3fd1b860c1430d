#pragma once

#include "term/frame/cell_grid.hpp"

namespace tarvo::term {

// A row often changes by sliding: a character typed or deleted moves the
// rest of its line, a sideways scroll moves all of it. A terminal slides a
// row's cells itself (insert, CSI n @; delete, CSI n P) for a few bytes
// instead of the cells.
struct Slide {
  int x = 0;  // where the cells start to move
  int n = 0;  // > 0 inserts n cells at x, < 0 deletes -n, 0 none
  friend bool operator==(const Slide&, const Slide&) = default;
};

// The shortest slide of row y (see CellGrid::Slide), starting at the row's
// first changed column x or just after it, that makes enough more cells of
// `shown` agree with `next` to pay for its bytes; none when there is none. No slide cuts a wide
// character of `shown` in two. Both grids settled, of the same size; a few comparisons when no
// slide fits.
Slide FindSlide(const CellGrid& shown, const CellGrid& next, int x, int y);

}  // namespace tarvo::term
