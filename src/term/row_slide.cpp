#include "term/row_slide.hpp"

#include <algorithm>

namespace tarvo::term {

namespace {

// The longest slide looked for: a typed or deleted character, a wide one,
// a few coming together, a sideways scroll of a few columns.
constexpr int kMaxSlide = 4;
// Cells a slide must win, over those it loses, to be worth its sequence.
constexpr int kMinGain = 4;
// Cells after the slide's edge that must agree before it is weighed.
constexpr int kProbe = 3;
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

// Cells of [x, width) that agree with `next` after the slide, less those
// that agreed before it and no longer do.
int Gain(const CellGrid& shown, const CellGrid& next, int x, int y, int n) {
  const int width = shown.GetSize().width;
  int gain = 0;
  for (int cx = x; cx < width; ++cx) {
    const int from = cx - n;
    const bool after = from >= x && from < width && next.SameCell(cx, y, shown, from);
    const bool before = next.SameCell(cx, y, shown, cx);
    gain += static_cast<int>(after) - static_cast<int>(before);
  }
  return gain;
}

// The best slide from column x on, 0 for none.
int SlideAt(const CellGrid& shown, const CellGrid& next, int x, int y) {
  const int width = shown.GetSize().width;
  int best = 0;
  int best_gain = kMinGain - 1;
  for (int k = 1; k <= kMaxSlide; ++k) {
    // Cells must stay on the row to have slid at all.
    if (x + k + kProbe > width) break;
    for (const int n : {k, -k}) {
      if (!KeepsWideCharactersWhole(shown, x, y, n)) continue;
      // Where the slid cells start in each grid.
      const int in_next = n > 0 ? x + n : x;
      const int in_shown = n > 0 ? x : x - n;
      bool agrees = true;
      for (int i = 0; i < kProbe && agrees; ++i) {
        agrees = next.SameCell(in_next + i, y, shown, in_shown + i);
      }
      if (!agrees) continue;
      if (const int gain = Gain(shown, next, x, y, n); gain > best_gain) {
        best = n;
        best_gain = gain;
      }
    }
  }
  return best;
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
