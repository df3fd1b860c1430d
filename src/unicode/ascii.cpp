#include "unicode/ascii.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace tarvo::unicode {

size_t PlainBytePrefix(std::string_view utf8) {
  const char* const begin = utf8.data();
  const char* const end = begin + utf8.size();
  const char* p = begin;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kEach = 0x0101010101010101ull;
    constexpr uint64_t kHighBits = 0x80 * kEach;
    for (; end - p >= 8; p += 8) {
      uint64_t x;
      std::memcpy(&x, p, 8);
      // A byte below kFirstPlainByte borrows into its high bit, and one at
      // 0x80 or above has it set; a borrow only runs upwards from a byte
      // that is itself flagged, so the lowest flag is exact.
      const uint64_t flags = ((x - kFirstPlainByte * kEach) | x) & kHighBits;
      if (flags) return static_cast<size_t>(p - begin) + (std::countr_zero(flags) >> 3);
    }
  }
  while (p < end && IsPlainByte(static_cast<unsigned char>(*p))) ++p;
  return static_cast<size_t>(p - begin);
}

}  // namespace tarvo::unicode
