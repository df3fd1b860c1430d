#include "term/row_scroll.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "term/sequences.hpp"

namespace tarvo::term {

namespace {

// Rows found in this many places or more (blank ones, a repeated line) say
// nothing about where a row went.
constexpr size_t kMaxTwins = 4;

// The shift (shown row - next row) most changed rows of `next` are found at
// in `shown`; 0 when none is.
int VotedShift(const std::vector<uint64_t>& shown, const std::vector<uint64_t>& next) {
  const int height = static_cast<int>(next.size());
  std::vector<std::pair<uint64_t, int>> where;
  where.reserve(shown.size());
  for (int y = 0; y < height; ++y) where.emplace_back(shown[static_cast<size_t>(y)], y);
  std::ranges::sort(where);
  std::vector<int> votes(static_cast<size_t>(2 * height), 0);
  for (int y = 0; y < height; ++y) {
    const uint64_t digest = next[static_cast<size_t>(y)];
    if (digest == shown[static_cast<size_t>(y)]) continue;
    const auto [from, to] =
        std::ranges::equal_range(where, digest, {}, &std::pair<uint64_t, int>::first);
    if (from == to || static_cast<size_t>(to - from) >= kMaxTwins) continue;
    for (auto it = from; it != to; ++it) ++votes[static_cast<size_t>(it->second - y + height)];
  }
  int best = 0, best_votes = 0;
  for (int d = 1; d < height; ++d) {
    for (const int shift : {d, -d}) {
      const int v = votes[static_cast<size_t>(shift + height)];
      if (v > best_votes) {
        best = shift;
        best_votes = v;
      }
    }
  }
  return best;
}

}  // namespace

RowScroll FindRowScroll(const CellGrid& shown, const CellGrid& next, bool erase_is_exact) {
  const int height = next.GetSize().height, width = next.GetSize().width;
  if (height < 2) return {};
  std::vector<uint64_t> shown_digest(static_cast<size_t>(height)), next_digest(shown_digest);
  for (int y = 0; y < height; ++y) {
    shown_digest[static_cast<size_t>(y)] = shown.RowDigest(y);
    next_digest[static_cast<size_t>(y)] = next.RowDigest(y);
  }
  const int d = VotedShift(shown_digest, next_digest);
  if (d == 0) return {};

  // Cells row y of `next` needs when row y of `shown` is under it.
  const auto differences = [&](int y, int shown_y) {
    return next_digest[static_cast<size_t>(y)] == shown_digest[static_cast<size_t>(shown_y)]
               ? 0
               : next.CountDifferences(y, shown, shown_y);
  };
  // The run of rows [s, e] of `next` that gains the most from taking row
  // y + d of `shown` instead of row y.
  int best_sum = 0, best_s = 0, best_e = -1;
  int sum = 0, s = 0;
  const int first = std::max(0, -d), last = std::min(height - 1, height - 1 - d);
  for (int y = first; y <= last; ++y) {
    if (sum <= 0) {
      sum = 0;
      s = y;
    }
    sum += differences(y, y) - differences(y, y + d);
    if (sum > best_sum) {
      best_sum = sum;
      best_s = s;
      best_e = y;
    }
  }
  if (best_e < best_s) return {};
  // The rows the scroll opens are drawn whole.
  const int opened_from = d > 0 ? best_e + 1 : best_s + d;
  int cost = kRowScrollBytes;
  for (int y = opened_from; y < opened_from + std::abs(d); ++y) {
    const int whole =
        erase_is_exact ? next.BlankTail(y) + static_cast<int>(sequences::kEraseToEndOfLine.size())
                       : width;
    cost += std::max(0, whole - differences(y, y));
  }
  if (best_sum <= cost) return {};
  return RowScroll{std::min(best_s, best_s + d), std::max(best_e, best_e + d), d};
}

}  // namespace tarvo::term
