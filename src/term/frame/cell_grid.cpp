#include "term/frame/cell_grid.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <numeric>

namespace tarvo::term {

namespace {

// `combining` holds at most kMaxCellCodePoints - 1 code points.
int CellWidth(char32_t main, std::u32string_view combining) {
  if (combining.empty() && unicode::IsPrintableAscii(main)) return 1;
  std::array<char32_t, kMaxCellCodePoints> cluster;
  cluster[0] = main;
  std::copy(combining.begin(), combining.end(), cluster.begin() + 1);
  const std::u32string_view kept(cluster.data(), 1 + combining.size());
  // A cell holds one cluster as drawn: a TAB here is a control, not a run to
  // a tab stop, so the column does not matter.
  return static_cast<int>(unicode::CellWidth(kept, 0, unicode::Tabs::kAsStandIn));
}

}  // namespace

uint64_t CellGrid::Epoch::Next() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

CellGrid::CellGrid(Size size, Style style)
    : size_(ClampToMaxScreen(size)),
      slots_(static_cast<size_t>(size_.width) * size_.height, Slot{U' ', 0, style, 1, 0, 0}),
      row_slots_(static_cast<size_t>(size_.height)),
      rows_(static_cast<size_t>(size_.height), Row{0, 0, {0, size_.width}}),
      clear_style_(style) {
  std::iota(row_slots_.begin(), row_slots_.end(), 0);
}

void CellGrid::Resize(Size size) {
  Settle();
  CellGrid next(size);
  const int width = std::min(size_.width, next.size_.width);
  const int height = std::min(size_.height, next.size_.height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Slot& from = slots_[Index(x, y)];
      Slot& to = next.slots_[next.Index(x, y)];
      // A wide character cut in two by the new right edge must not survive
      // as half of itself.
      const uint16_t stamp = Stamped(rows_[y], from) ? frame_ : from.stamp;
      if (from.width == 2 && x + 1 == next.size_.width) {
        to = Slot{U' ', 0, from.style, 1, 0, stamp};
        continue;
      }
      to = from;
      to.stamp = stamp;
      to.marks = static_cast<uint32_t>(next.marks_.size());
      next.marks_.append(marks_, from.marks, from.mark_count);
      next.live_marks_ += from.mark_count;
    }
  }
  next.clear_style_ = clear_style_;
  next.frame_ = frame_;
  for (int y = 0; y < next.size_.height; ++y) next.Recount(y);
  *this = std::move(next);
}

void CellGrid::Clear(Style style) {
  if (++frame_ == 0) {
    // Stamps from 65536 frames ago must not pass for this frame's.
    for (Slot& slot : slots_) slot.stamp = 0;
    for (Row& row : rows_) row.kept = 0;
    frame_ = 1;
  }
  pending_clear_ = true;
  stayed_ = false;
  if (!SameStyle(style, clear_style_)) {
    clear_style_ = style;
    for (int y = 0; y < size_.height; ++y) Recount(y);
  }
  for (Row& row : rows_) row.drawn_ink = 0;
}

void CellGrid::Settle() {
  if (!pending_clear_) return;
  pending_clear_ = false;
  const Slot blank{U' ', 0, clear_style_, 1, 0, 0};
  for (int y = 0; y < size_.height; ++y) {
    // Every cell left over from before the Clear is a blank already.
    if (rows_[y].ink == rows_[y].drawn_ink) continue;
    for (int x = 0; x < size_.width; ++x) {
      const Slot& slot = slots_[Index(x, y)];
      if (!Stamped(rows_[y], slot) && Inked(slot)) Store(x, y, blank);
    }
  }
}

uint64_t CellGrid::ForgetDamage() {
  for (Row& row : rows_) row.damage = {};
  moved_.reset();
  moves_lost_ = false;
  stayed_ = false;
  epoch_ = Epoch();
  return epoch_.value;
}

void CellGrid::Store(int x, int y, Slot value) {
  Row& row = rows_[y];
  Slot& slot = slots_[Index(x, y)];
  const int change = static_cast<int>(Inked(value)) - static_cast<int>(Inked(slot));
  row.ink += change;
  if (Stamped(row, slot)) row.drawn_ink += change;
  live_marks_ -= slot.mark_count;
  value.stamp = slot.stamp;
  slot = value;
  Widen(row.damage, x, x + 1);
}

void CellGrid::Blank(int x, int y) {
  const Slot& slot = slots_[Index(x, y)];
  Store(x, y, Slot{U' ', 0, slot.style, 1, 0, 0});
}

bool CellGrid::RowCountsHold() const {
  for (int y = 0; y < size_.height; ++y) {
    int ink = 0;
    int drawn_ink = 0;
    for (int x = 0; x < size_.width; ++x) {
      const Slot& slot = slots_[Index(x, y)];
      ink += Inked(slot);
      drawn_ink += Inked(slot) && Stamped(rows_[y], slot);
    }
    if (ink != rows_[y].ink || drawn_ink != rows_[y].drawn_ink) return false;
  }
  return true;
}

void CellGrid::Recount(int y) {
  Row& row = rows_[y];
  row.ink = row.drawn_ink = 0;
  for (int x = 0; x < size_.width; ++x) {
    const Slot& slot = slots_[Index(x, y)];
    const bool inked = Inked(slot);
    row.ink += inked;
    row.drawn_ink += inked && Stamped(row, slot);
  }
}

void CellGrid::SetSlow(int x, int y, char32_t main, std::u32string_view combining, Style style) {
  if (x < 0 || y < 0 || x >= size_.width || y >= size_.height) return;
  combining = combining.substr(0, kMaxCellCodePoints - 1);
  Row& row = rows_[y];
  Slot* cells = &slots_[Index(0, y)];

  // What the cell holds already: its width is the same, and so is the
  // continuation of a wide one.
  Slot& at = cells[x];
  if (at.main == main && at.width != 0 && SameStyle(at.style, style) &&
      at.mark_count == combining.size() &&
      std::equal(combining.begin(), combining.end(), marks_.begin() + at.marks)) {
    Stamp(row, at);
    if (at.width == 2) Stamp(row, cells[x + 1]);
    return;
  }

  const int width = CellWidth(main, combining);
  if (width == 2 && x + 1 >= size_.width) return;
  // Break up every wide character the new cell lands on, leaving a blank in
  // the half that is not overwritten.
  for (int cx = x; cx < x + width; ++cx) {
    if (cells[cx].width == 0 && cx > 0 && cx == x) Blank(cx - 1, y);
    if (cells[cx].width == 2 && cx + 1 < size_.width && cx + 1 >= x + width) Blank(cx + 1, y);
  }

  const auto marks = static_cast<uint32_t>(combining.empty() ? 0 : marks_.size());
  Store(x, y,
        Slot{main, marks, style, static_cast<uint8_t>(width),
             static_cast<uint8_t>(combining.size()), 0});
  Stamp(row, cells[x]);
  if (width == 2) {
    Store(x + 1, y, Slot{0, 0, style, 0, 0, 0});
    Stamp(row, cells[x + 1]);
  }
  if (combining.empty()) return;
  marks_ += combining;
  live_marks_ += combining.size();
  // Overwritten marks stay in the pool until they outweigh the live ones
  // and a mark per cell: compacting then costs O(1) per mark written.
  if (marks_.size() > 2 * live_marks_ + slots_.size()) Compact();
}

int CellGrid::NextDifference(int x, int end, int y, const CellGrid& other) const {
  const Slot* row = &slots_[Index(0, y)];
  const Slot* theirs = &other.slots_[other.Index(0, y)];
  while (x < end && SameSlot(row[x], other, theirs[x])) ++x;
  return x;
}

void CellGrid::CopyAt(int x, int y, const CellGrid& other) {
  Slot from = other.slots_[other.Index(x, y)];
  from.marks = static_cast<uint32_t>(from.mark_count == 0 ? 0 : marks_.size());
  marks_.append(other.marks_, other.slots_[other.Index(x, y)].marks, from.mark_count);
  live_marks_ += from.mark_count;
  Store(x, y, from);
  if (marks_.size() > 2 * live_marks_ + slots_.size()) Compact();
}

void CellGrid::Slide(int x, int y, int n) {
  const int width = size_.width;
  if (x < 0 || x >= width || n == 0) return;
  const int moved = std::min(std::abs(n), width - x);
  Row& row = rows_[y];
  Slot* cells = &slots_[Index(0, y)];
  const Slot opened{0, 0, Style{}, kOpenedWidth, 0, frame_};
  const int gone = n > 0 ? width - moved : x;
  for (int cx = gone; cx < gone + moved; ++cx) {
    const bool inked = Inked(cells[cx]);
    row.ink -= inked;
    row.drawn_ink -= inked && Stamped(row, cells[cx]);
    live_marks_ -= cells[cx].mark_count;
  }
  row.ink += moved;
  row.drawn_ink += moved;
  if (n > 0) {
    std::move_backward(cells + x, cells + width - moved, cells + width);
    std::fill(cells + x, cells + x + moved, opened);
  } else {
    std::move(cells + x + moved, cells + width, cells + x);
    std::fill(cells + width - moved, cells + width, opened);
  }
  Widen(row.damage, x, width);
}

void CellGrid::ShiftRows(int top, int bottom, int n, const Slot& opened) {
  const int moved = std::min(std::abs(n), bottom - top + 1);
  const int width = size_.width;
  // The rows pushed out take their marks with them.
  const int gone = n > 0 ? top : bottom - moved + 1;
  for (int y = gone; y < gone + moved; ++y) {
    for (int x = 0; x < width; ++x) live_marks_ -= slots_[Index(x, y)].mark_count;
  }
  // The rows pushed out make the rows opened up.
  const auto rotate = [top, bottom, moved, n](auto& rows) {
    const auto first = rows.begin() + top, last = rows.begin() + bottom + 1;
    std::rotate(first, n > 0 ? first + moved : last - moved, last);
  };
  rotate(row_slots_);
  rotate(rows_);
  const int opened_from = n > 0 ? bottom - moved + 1 : top;
  const int ink = Inked(opened) ? width : 0;
  for (int y = opened_from; y < opened_from + moved; ++y) {
    Slot* const cells = &slots_[Index(0, y)];
    std::fill(cells, cells + width, opened);
    rows_[y] = Row{ink, opened.stamp == frame_ ? ink : 0, Span{0, width}, 0};
  }
}

void CellGrid::Scroll(int top, int bottom, int n) {
  top = std::max(top, 0);
  bottom = std::min(bottom, size_.height - 1);
  if (top > bottom || n == 0) return;
  ShiftRows(top, bottom, n, Slot{0, 0, Style{}, kOpenedWidth, 0, frame_});
  // What moved no longer lines up with what the damage was relative to.
  for (int y = top; y <= bottom; ++y) rows_[y].damage = Span{0, size_.width};
}

void CellGrid::MoveRows(int top, int bottom, int n) {
  top = std::max(top, 0);
  bottom = std::min(bottom, size_.height - 1);
  if (top > bottom || n == 0) return;
  stayed_ = false;
  ShiftRows(top, bottom, n, Slot{U' ', 0, clear_style_, 1, 0, 0});
  if (moves_lost_) return;
  if (!moved_) {
    moved_ = RowScroll{top, bottom, n};
  } else if (moved_->top == top && moved_->bottom == bottom) {
    // A row the sum brings from outside the region was opened by one of
    // the moves, and is damaged whole.
    moved_->n += n;
    if (moved_->n == 0) moved_.reset();
  } else {
    moved_.reset();
    moves_lost_ = true;
    for (Row& row : rows_) row.damage = Span{0, size_.width};
  }
}

int CellGrid::CountDifferences(int y, const CellGrid& other, int other_y) const {
  const Slot* row = &slots_[Index(0, y)];
  const Slot* theirs = &other.slots_[other.Index(0, other_y)];
  int count = 0;
  for (int x = 0; x < size_.width; ++x) count += !SameSlot(row[x], other, theirs[x]);
  return count;
}

uint64_t CellGrid::RowDigest(int y) const {
  // FNV-1a over what SameSlot compares.
  uint64_t digest = 0xcbf29ce484222325u;
  const auto mix = [&digest](uint64_t v) { digest = (digest ^ v) * 0x100000001b3u; };
  for (int x = 0; x < size_.width; ++x) {
    const Slot& slot = slots_[Index(x, y)];
    mix(slot.main | uint64_t{slot.width} << 32 | uint64_t{slot.mark_count} << 40);
    mix(std::bit_cast<uint64_t>(slot.style));
    for (int i = 0; i < slot.mark_count; ++i) mix(marks_[slot.marks + static_cast<size_t>(i)]);
  }
  return digest;
}

int CellGrid::BlankTail(int y) const {
  const Slot* row = &slots_[Index(0, y)];
  const auto blank = [](const Slot& s) {
    return s.main == U' ' && s.width == 1 && s.mark_count == 0;
  };
  int x = size_.width;
  if (x == 0 || !blank(row[x - 1])) return x;
  const Style style = row[x - 1].style;
  while (x > 0 && blank(row[x - 1]) && SameStyle(row[x - 1].style, style)) --x;
  return x;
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
