#include "term/cell_grid.hpp"

#include <algorithm>
#include <array>

#include "unicode/grapheme.hpp"

namespace tarvo::term {

namespace {

// `combining` holds at most kMaxCellCodePoints - 1 code points.
int CellWidth(char32_t main, std::u32string_view combining) {
  if (combining.empty() && unicode::IsLoneAscii(main)) return 1;
  std::array<char32_t, kMaxCellCodePoints> cluster;
  cluster[0] = main;
  std::copy(combining.begin(), combining.end(), cluster.begin() + 1);
  const std::u32string_view kept(cluster.data(), 1 + combining.size());
  return unicode::ClusterWidth(kept) >= 2 ? 2 : 1;
}

}  // namespace

CellGrid::CellGrid(Size size, Style style)
    : size_(Drawable(size)),
      slots_(static_cast<size_t>(size_.width) * size_.height, Slot{U' ', 0, style, 1, 0}) {}

void CellGrid::Resize(Size size) {
  CellGrid next(size);
  const int width = std::min(size_.width, next.size_.width);
  const int height = std::min(size_.height, next.size_.height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Slot& from = SlotAt(x, y);
      Slot& to = next.SlotAt(x, y);
      // A wide character cut in two by the new right edge must not survive
      // as half of itself.
      if (from.width == 2 && x + 1 == next.size_.width) {
        to = Slot{U' ', 0, from.style, 1, 0};
        continue;
      }
      to = from;
      to.marks = static_cast<uint32_t>(next.marks_.size());
      next.marks_.append(marks_, from.marks, from.mark_count);
      next.live_marks_ += from.mark_count;
    }
  }
  *this = std::move(next);
}

void CellGrid::Clear(Style style) {
  std::fill(slots_.begin(), slots_.end(), Slot{U' ', 0, style, 1, 0});
  marks_.clear();
  live_marks_ = 0;
}

void CellGrid::Blank(Slot& slot) {
  live_marks_ -= slot.mark_count;
  slot = Slot{U' ', 0, slot.style, 1, 0};
}

void CellGrid::Set(int x, int y, char32_t main, std::u32string_view combining, Style style) {
  if (x < 0 || y < 0 || x >= size_.width || y >= size_.height) return;
  combining = combining.substr(0, kMaxCellCodePoints - 1);
  const int width = CellWidth(main, combining);
  if (width == 2 && x + 1 >= size_.width) return;

  Slot* row = &SlotAt(0, y);
  // Break up every wide character the new cell lands on, leaving a blank in
  // the half that is not overwritten.
  for (int cx = x; cx < x + width; ++cx) {
    if (row[cx].width == 0 && cx > 0 && cx == x) Blank(row[cx - 1]);
    if (row[cx].width == 2 && cx + 1 < size_.width && cx + 1 >= x + width) Blank(row[cx + 1]);
  }
  for (int cx = x; cx < x + width; ++cx) live_marks_ -= row[cx].mark_count;

  row[x] = Slot{main, static_cast<uint32_t>(marks_.size()), style, static_cast<uint8_t>(width),
                static_cast<uint8_t>(combining.size())};
  if (width == 2) row[x + 1] = Slot{0, 0, style, 0, 0};
  if (combining.empty()) {
    row[x].marks = 0;
    return;
  }
  marks_ += combining;
  live_marks_ += combining.size();
  // Overwritten marks stay in the pool until they outweigh the live ones
  // and a mark per cell: compacting then costs O(1) per mark written.
  if (marks_.size() > 2 * live_marks_ + slots_.size()) Compact();
}

int CellGrid::NextDifference(int x, int y, const CellGrid& other) const {
  const size_t row = static_cast<size_t>(y) * size_.width;
  for (; x < size_.width; ++x) {
    const Slot& a = slots_[row + x];
    const Slot& b = other.slots_[row + x];
    if (a.main != b.main || a.width != b.width || a.style != b.style ||
        a.mark_count != b.mark_count) {
      return x;
    }
    if (a.mark_count != 0 &&
        !std::equal(marks_.begin() + a.marks, marks_.begin() + a.marks + a.mark_count,
                    other.marks_.begin() + b.marks)) {
      return x;
    }
  }
  return x;
}

void CellGrid::CopyAt(int x, int y, const CellGrid& other) {
  Slot& to = SlotAt(x, y);
  const Slot& from = other.slots_[static_cast<size_t>(y) * size_.width + x];
  live_marks_ -= to.mark_count;
  to = from;
  if (from.mark_count == 0) {
    to.marks = 0;
    return;
  }
  to.marks = static_cast<uint32_t>(marks_.size());
  marks_.append(other.marks_, from.marks, from.mark_count);
  live_marks_ += from.mark_count;
  if (marks_.size() > 2 * live_marks_ + slots_.size()) Compact();
}

void CellGrid::Compact() {
  std::u32string kept;
  kept.reserve(live_marks_);
  for (Slot& slot : slots_) {
    if (slot.mark_count == 0) {
      slot.marks = 0;
      continue;
    }
    const auto at = static_cast<uint32_t>(kept.size());
    kept.append(marks_, slot.marks, slot.mark_count);
    slot.marks = at;
  }
  marks_ = std::move(kept);
}

}  // namespace tarvo::term
