#pragma once

#include <cstdint>
#include <string>

namespace tarvo {

// Appends the low `digits` hex digits of value, most significant first, in
// lower case.
inline void AppendHex(std::string& out, uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

}  // namespace tarvo
