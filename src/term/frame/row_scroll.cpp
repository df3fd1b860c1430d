#include "term/frame/row_scroll.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "term/frame/sequences.hpp"

namespace tarvo::term {

namespace {

// Rows found in this many places or more (blank ones, a repeated line) say
// nothing about where a row went.
constexpr size_t kMaxTwins = 4;

// The shift (shown row - next row) most changed rows of `next` are found at
// in `shown`; 0 when none is.
int VotedShift(std::span<const uint64_t> shown, std::span<const uint64_t> next) {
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
  const int height = next.GetSize().height;
  std::vector<uint64_t> shown_digest(static_cast<size_t>(height)), next_digest(shown_digest);
  for (int y = 0; y < height; ++y) {
    shown_digest[static_cast<size_t>(y)] = shown.RowDigest(y);
    next_digest[static_cast<size_t>(y)] = next.RowDigest(y);
  }
  return FindRowScroll(shown, next, shown_digest, next_digest, erase_is_exact);
}

std::optional<int> ScrolledFrom(const RowScroll& scroll, int y) {
  if (scroll.n == 0 || y < scroll.top || y > scroll.bottom) return y;
  const int from = y + scroll.n;
  if (from < scroll.top || from > scroll.bottom) return std::nullopt;
  return from;
}

RowScroll FindRowScroll(const CellGrid& shown, const CellGrid& next,
                        std::span<const uint64_t> shown_digest,
                        std::span<const uint64_t> next_digest, bool erase_is_exact) {
  const int height = next.GetSize().height, width = next.GetSize().width;
  if (height < 2) return {};
  const int d = VotedShift(shown_digest, next_digest);
  if (d == 0) return {};

  // Cells row y of `next` needs when row y of `shown` is under it.
  const auto differences = [&](int y, int shown_y) {
    return next_digest[static_cast<size_t>(y)] == shown_digest[static_cast<size_t>(shown_y)]
               ? 0
               : next.CountDifferences(y, shown, shown_y);
  };
  // gain[y]: the cells row y of `next` saves by taking row y + d of `shown`
  // instead of row y.
  const int first = std::max(0, -d), last = std::min(height - 1, height - 1 - d);
  std::vector<int> gain(static_cast<size_t>(height), 0);
  for (int y = first; y <= last; ++y) {
    gain[static_cast<size_t>(y)] = differences(y, y) - differences(y, y + d);
  }
  // The run [s, e] with the largest sum of gains.
  int best_sum = 0, best_s = 0, best_e = -1;
  for (int y = first, sum = 0, s = first; y <= last; ++y) {
    if (sum <= 0) {
      sum = 0;
      s = y;
    }
    sum += gain[static_cast<size_t>(y)];
    if (sum > best_sum) {
      best_sum = sum;
      best_s = s;
      best_e = y;
    }
  }
  if (best_e < best_s) return {};
  // What scrolling the rows [s, e] saves: their gains, less the rows the
  // scroll opens, drawn whole, and the scroll itself.
  const auto saving = [&](int s, int e) {
    int total = -kRowScrollBytes;
    for (int y = s; y <= e; ++y) total += gain[static_cast<size_t>(y)];
    const int opened_from = d > 0 ? e + 1 : s + d;
    for (int y = opened_from; y < opened_from + std::abs(d); ++y) {
      const int whole =
          erase_is_exact ? next.BlankTail(y) + static_cast<int>(sequences::kEraseToEndOfLine.size())
                         : width;
      total -= whole - differences(y, y);
    }
    return total;
  };
  // A row at either end that gains little may cost more opened than kept.
  constexpr int kTrim = 2;
  int saved = 0, s = 0, e = -1;
  for (int ts = best_s; ts <= std::min(best_e, best_s + kTrim); ++ts) {
    for (int te = best_e; te >= std::max(ts, best_e - kTrim); --te) {
      if (const int v = saving(ts, te); v > saved) {
        saved = v;
        s = ts;
        e = te;
      }
    }
  }
  if (e < s) return {};
  return RowScroll{std::min(s, s + d), std::max(e, e + d), d};
}

}  // namespace tarvo::term
