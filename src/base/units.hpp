#pragma once

#include <compare>
#include <cstdint>
#include <functional>

namespace tarvo {

// Code-point positions, display columns, line numbers and UTF-8 byte counts
// are four different quantities; a distinct type for each keeps them apart.
// Each converts implicitly from a plain integer but never into another unit.
template <class Tag>
class Unit {
 public:
  constexpr Unit() = default;
  constexpr Unit(int64_t v) : v_(v) {}  // NOLINT: implicit by design
  explicit constexpr operator int64_t() const { return v_; }
  constexpr int64_t value() const { return v_; }

  friend constexpr Unit operator+(Unit a, Unit b) { return Unit(a.v_ + b.v_); }
  friend constexpr Unit operator-(Unit a, Unit b) { return Unit(a.v_ - b.v_); }
  friend constexpr Unit operator*(Unit a, int64_t k) { return Unit(a.v_ * k); }
  friend constexpr Unit operator/(Unit a, int64_t k) { return Unit(a.v_ / k); }
  friend constexpr Unit operator%(Unit a, int64_t k) { return Unit(a.v_ % k); }
  constexpr Unit operator-() const { return Unit(-v_); }
  constexpr Unit& operator+=(Unit b) { v_ += b.v_; return *this; }
  constexpr Unit& operator-=(Unit b) { v_ -= b.v_; return *this; }
  constexpr Unit& operator++() { ++v_; return *this; }
  constexpr Unit& operator--() { --v_; return *this; }
  constexpr Unit operator++(int) { Unit old = *this; ++v_; return old; }
  constexpr Unit operator--(int) { Unit old = *this; --v_; return old; }
  friend constexpr bool operator==(Unit a, Unit b) = default;
  friend constexpr auto operator<=>(Unit a, Unit b) = default;

 private:
  int64_t v_ = 0;
};

// An index into the text's code points (or a count of code points).
using Pos = Unit<struct PosTag>;
// A terminal display column (or a width in columns).
using Column = Unit<struct ColumnTag>;
// A line index from 0 (or a count of lines).
using Line = Unit<struct LineTag>;
// A count of UTF-8 bytes.
using Bytes = Unit<struct BytesTag>;

// The one size limit: of a file, of a save's bytes, of the text, of a paste.
inline constexpr int64_t kMaxDocumentBytes = 8388608;

}  // namespace tarvo

template <class Tag>
struct std::hash<tarvo::Unit<Tag>> {
  size_t operator()(tarvo::Unit<Tag> u) const { return std::hash<int64_t>{}(u.value()); }
};
