#pragma once

// Counting bytes of a kind sixteen at a time, in the compiler's portable
// vector types (SSE2 on x86-64, NEON on ARM). Used to count code points and
// line breaks in large stretches of text.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace tarvo::bytes {

using Vec = signed char __attribute__((vector_size(16)));
using Counters = unsigned char __attribute__((vector_size(16)));

inline Vec Load(const char* p) {
  Vec v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Sum of 16 byte counters, each at most 255.
inline uint64_t Sum(Counters counters) {
  uint64_t halves[2];
  std::memcpy(halves, &counters, sizeof halves);
  uint64_t total = 0;
  for (uint64_t v : halves) {
    v = (v & 0x00FF00FF00FF00FFull) + ((v >> 8) & 0x00FF00FF00FF00FFull);
    total += (v * 0x0001000100010001ull) >> 48;
  }
  return total;
}

// Number of bytes in [p, p + n) for which match(vector) is all ones; scalar
// answers the same for one byte, for the tail.
template <class Match, class Scalar>
uint64_t Count(const char* p, size_t n, Match match, Scalar scalar) {
  uint64_t total = 0;
  size_t i = 0;
  while (n - i >= 16) {
    Counters counters = {};
    // A byte counter holds at most 255 before it is summed.
    const size_t blocks = std::min<size_t>((n - i) / 16, 255);
    for (size_t b = 0; b < blocks; ++b, i += 16) counters -= (Counters)match(Load(p + i));
    total += Sum(counters);
  }
  for (; i < n; ++i) total += scalar(static_cast<unsigned char>(p[i]));
  return total;
}

// Two counts in one pass: bytes for which `one`, and for which `two`, match.
template <class One, class Two, class ScalarOne, class ScalarTwo>
std::pair<uint64_t, uint64_t> Count2(const char* p, size_t n, One one, Two two,
                                     ScalarOne scalar_one, ScalarTwo scalar_two) {
  uint64_t first = 0;
  uint64_t second = 0;
  size_t i = 0;
  while (n - i >= 16) {
    Counters a = {};
    Counters b = {};
    const size_t blocks = std::min<size_t>((n - i) / 16, 255);
    for (size_t k = 0; k < blocks; ++k, i += 16) {
      const Vec v = Load(p + i);
      a -= (Counters)one(v);
      b -= (Counters)two(v);
    }
    first += Sum(a);
    second += Sum(b);
  }
  for (; i < n; ++i) {
    first += scalar_one(static_cast<unsigned char>(p[i]));
    second += scalar_two(static_cast<unsigned char>(p[i]));
  }
  return {first, second};
}

// Offset in [p, p + n) of the k-th byte (k >= 1) that matches, or n when
// fewer do.
template <class Match, class Scalar>
size_t Nth(const char* p, size_t n, uint64_t k, Match match, Scalar scalar) {
  size_t i = 0;
  for (; n - i >= 64; i += 64) {
    const Counters counters =
        -((Counters)match(Load(p + i)) + (Counters)match(Load(p + i + 16)) +
          (Counters)match(Load(p + i + 32)) + (Counters)match(Load(p + i + 48)));
    const uint64_t c = Sum(counters);
    if (c >= k) break;
    k -= c;
  }
  for (; i < n; ++i) {
    if (scalar(static_cast<unsigned char>(p[i])) && --k == 0) return i;
  }
  return n;
}

inline Vec IsByte(Vec v, signed char b) {
  return v == b;
}

// Offset of the first occurrence of needle in hay, or hay.size(). Sixteen
// candidate starts at a time are those whose first and last bytes match;
// only they are compared whole.
inline size_t Find(std::string_view hay, std::string_view needle) {
  const size_t m = needle.size();
  const size_t n = hay.size();
  if (m == 0) return 0;
  if (m > n) return n;
  const char* h = hay.data();
  if (m == 1) {
    const void* p = std::memchr(h, needle[0], n);
    return p ? static_cast<size_t>(static_cast<const char*>(p) - h) : n;
  }
  const auto first = static_cast<signed char>(needle[0]);
  const auto last = static_cast<signed char>(needle[m - 1]);
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + m - 1 + 16 <= n; i += 16) {
      const Vec hits = (Load(h + i) == first) & (Load(h + i + m - 1) == last);
      uint64_t halves[2];
      std::memcpy(halves, &hits, sizeof halves);
      for (int half = 0; half < 2; ++half) {
        for (uint64_t bits = halves[half]; bits != 0;) {
          const int bit = __builtin_ctzll(bits);
          const size_t at = i + static_cast<size_t>(half * 8 + (bit >> 3));
          if (std::memcmp(h + at + 1, needle.data() + 1, m - 2) == 0) return at;
          bits &= ~(uint64_t{0xFF} << (bit & ~7));
        }
      }
    }
  }
  for (; i + m <= n; ++i) {
    if (h[i] == needle[0] && std::memcmp(h + i, needle.data(), m) == 0) return i;
  }
  return n;
}

}  // namespace tarvo::bytes
