#pragma once

// The summary the storage's tree keeps per subtree: counts and what a stretch
// of text does to the display column, two monoids under Then. The walk
// (walk.hpp) computes them from bytes. Not part of the text model's interface.

#include <cstdint>

#include "unicode/grapheme.hpp"

namespace tarvo::text::detail {

// What a stretch of text does to the display column: a function from the
// column it starts at to the column it ends at, in three words. Without a
// line break the result depends only on the starting column mod
// unicode::kTabStop.
// - kPlain, no TAB and no line break: `lead` columns more.
// - kTabbed, a TAB and no line break: `lead` columns, then the first TAB runs
//   to its tab stop, then `tail` columns more (later TABs included: counted
//   from a tab stop, they no longer depend on where the stretch started).
// - kBroken, a line break: the column is `lead` after it, whatever came before.
// From column 1, for example:
//   "ab"       kPlain,  lead 2          ->  1 + 2                 = 3
//   "ab\tcd"   kTabbed, lead 2, tail 2  ->  NextStop(1 + 2) + 2   = 6
//   "a\nbc"    kBroken, lead 2          ->  2
// Then composes two stretches in order; it is associative and Columns{}, the
// empty stretch, changes nothing: a monoid, so the tree keeps one per subtree.
struct Columns {
  // One word, not two flags: the tree copies these a lot.
  enum Kind : uint32_t { kPlain, kTabbed, kBroken };
  int32_t lead = 0;
  int32_t tail = 0;
  uint32_t kind = kPlain;

  // At display column `column` of a line, wherever that came from.
  static Columns At(int64_t column) { return Columns{static_cast<int32_t>(column), 0, kBroken}; }
  int64_t apply(int64_t in) const {
    if (kind == kBroken) return lead;
    if (kind == kPlain) return in + lead;
    return NextStop(in + lead) + tail;
  }
  void add(int32_t width) {
    if (kind == kTabbed) {
      tail += width;
    } else {
      lead += width;
    }
  }
  void addTab() {
    switch (kind) {
      case kBroken:
        lead = static_cast<int32_t>(NextStop(lead));
        break;
      case kTabbed:
        tail = static_cast<int32_t>(NextStop(tail));
        break;
      default:
        kind = kTabbed;
        tail = 0;
        break;
    }
  }
  void lineBreak() { *this = At(0); }
  // x, then y.
  static Columns Then(const Columns& x, const Columns& y) {
    if (y.kind == kBroken) return y;
    if (x.kind == kBroken) return At(y.apply(x.lead));
    if (x.kind == kPlain) return Columns{x.lead + y.lead, y.tail, y.kind};
    const int64_t tail = y.kind == kTabbed ? NextStop(x.tail + y.lead) + y.tail : x.tail + y.lead;
    return Columns{x.lead, static_cast<int32_t>(tail), kTabbed};
  }
  // The tab stop after `column`.
  static int64_t NextStop(int64_t column) { return column + unicode::ToNextTabStop(column); }
  friend bool operator==(const Columns&, const Columns&) = default;
};

// Counts and columns of a stretch of text. Then composes two stretches in
// order; it is associative and Summary{} changes nothing, so summaries form
// a monoid (as xi-rope's node info does): the tree keeps one per subtree and
// a descent adds up the ones it passes.
struct Summary {
  uint32_t bytes = 0;
  uint32_t code_points = 0;
  uint32_t line_breaks = 0;
  bool has_cluster_start = false;  // a cluster starts inside
  Columns columns;

  static Summary Then(const Summary& x, const Summary& y) {
    return Summary{x.bytes + y.bytes, x.code_points + y.code_points, x.line_breaks + y.line_breaks,
                   x.has_cluster_start || y.has_cluster_start, Columns::Then(x.columns, y.columns)};
  }
  friend bool operator==(const Summary&, const Summary&) = default;
};

}  // namespace tarvo::text::detail
