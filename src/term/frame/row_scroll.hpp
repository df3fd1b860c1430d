#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "term/frame/cell_grid.hpp"

namespace tarvo::term {

// About what a scroll costs on the wire: the region set and reset, the
// scroll and a cursor placed anew.
inline constexpr int kRowScrollBytes = 20;

// The scroll of `shown` (see CellGrid::Scroll) that saves the most cells to
// send on the way to `next`, when they pay for kRowScrollBytes; none when no
// scroll does. A row scrolled in costs all of its cells, or only those before
// its blank tail where `erase_is_exact` (the terminal erases in the current
// background). Both grids settled, of the same size; costs a digest of every
// row of both and a count of differences per row for the one shift most
// rows vote for.
RowScroll FindRowScroll(const CellGrid& shown, const CellGrid& next, bool erase_is_exact);
// The same with the rows' digests (CellGrid::RowDigest) at hand, one a row.
RowScroll FindRowScroll(const CellGrid& shown, const CellGrid& next,
                        std::span<const uint64_t> shown_digests,
                        std::span<const uint64_t> next_digests, bool erase_is_exact);

// The row of what was shown, before `scroll`, that row y shows after it;
// nullopt for a row the scroll opened.
std::optional<int> ScrolledFrom(const RowScroll& scroll, int y);

}  // namespace tarvo::term
