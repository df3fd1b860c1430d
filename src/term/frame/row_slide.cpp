#include "term/frame/row_slide.hpp"

#include <algorithm>

namespace tarvo::term {

namespace {

// The longest slide looked for: a typed or deleted character, a wide one,
// a few coming together, a sideways scroll of a few columns.
constexpr int kMaxSlide = 4;
// Cells after a slide's edge that must all agree with the next row once
// slid, and how many of them must not have agreed before: enough to pay
// for the sequence. The rest of the row is not weighed: text moves whole.
constexpr int kWindow = 8;
constexpr int kMinGain = 4;
// How far after the first changed column a slide may start: past a wide
// character.
constexpr int kMaxDelay = 2;

// Whether sliding by n breaks no wide character of `shown` at either end.
bool KeepsWideCharactersWhole(const CellGrid& shown, int x, int y, int n) {
  const int width = shown.GetSize().width;
  if (shown.IsContinuation(x, y)) return false;
  if (n > 0) return !shown.IsContinuation(width - n, y);
  return !shown.IsContinuation(x - n, y);
}

// Whether sliding by n from column x pays.
bool Pays(const CellGrid& shown, const CellGrid& next, int x, int y, int n) {
  // Where the slid cells start in each grid.
  const int in_next = n > 0 ? x + n : x;
  const int in_shown = in_next - n;
  const int window = std::min(kWindow, shown.GetSize().width - std::max(in_next, in_shown));
  int gained = 0;
  for (int i = 0; i < window; ++i) {
    if (!next.SameCell(in_next + i, y, shown, in_shown + i)) return false;
    gained += !next.SameCell(in_next + i, y, shown, in_next + i);
  }
  return gained >= kMinGain;
}

// The shortest slide from column x on that pays, 0 for none: text moves
// by one column far more often than by more.
int SlideAt(const CellGrid& shown, const CellGrid& next, int x, int y) {
  const int width = shown.GetSize().width;
  // Cells must stay on the row to have slid at all.
  for (int k = 1; k <= kMaxSlide && x + k + kMinGain <= width; ++k) {
    for (const int n : {k, -k}) {
      if (KeepsWideCharactersWhole(shown, x, y, n) && Pays(shown, next, x, y, n)) return n;
    }
  }
  return 0;
}

}  // namespace

Slide FindSlide(const CellGrid& shown, const CellGrid& next, int x, int y) {
  // A wide character where the text starts to move cannot slide whole; the
  // rest of the text still can, from just after it.
  for (int start = x; start <= x + kMaxDelay && start < shown.GetSize().width; ++start) {
    if (const int n = SlideAt(shown, next, start, y); n != 0) return Slide{start, n};
  }
  return Slide{};
}

}  // namespace tarvo::term
