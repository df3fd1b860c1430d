#pragma once

#include <string_view>

#include "base/units.hpp"

namespace tarvo::text {

// One grapheme cluster of a line, as the text walks it: where it starts,
// its code points, its display column and width, and its first code points.
struct Cluster {
  Pos start;
  Pos length;
  Column column;
  Column width;
  std::u32string_view head;  // the first min(length, 32) code points
};

}  // namespace tarvo::text
