#include "unicode/utf8.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/byte_scan.hpp"
#include "base/hex.hpp"
#include "unicode/ascii.hpp"

namespace tarvo::unicode {
namespace {

// Length of a multi-byte sequence starting at p[0] (a non-ASCII byte), or 0 if invalid.
size_t ValidSequenceLength(const unsigned char* p, size_t left) {
  const unsigned char b0 = p[0];
  const auto len = static_cast<size_t>(SequenceLength(b0));
  if (len < 2 || left < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if (IsUtf8Lead(p[i])) return 0;
  }
  const unsigned char b1 = p[1];
  if (b0 == 0xE0 && b1 < 0xA0) return 0;  // overlong
  if (b0 == 0xED && b1 > 0x9F) return 0;  // surrogates
  if (b0 == 0xF0 && b1 < 0x90) return 0;  // overlong
  if (b0 == 0xF4 && b1 > 0x8F) return 0;  // above U+10FFFF
  return len;
}

// Valid UTF-8 and, when kNoNul, no NUL byte. Plain ASCII is skipped sixty-
// four bytes at a time, or sixteen up to the first other byte; only that
// byte's sequence is looked at one byte at a time.
template <bool kNoNul>
bool Check(std::string_view text) {
  const char* p = text.data();
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  const size_t n = text.size();
  // A byte above 0x7F is negative as a signed char; NUL is zero.
  auto odd = [](bytes::Vec v) { return kNoNul ? v <= 0 : v < 0; };
  auto any = [](bytes::Vec v, uint64_t halves[2]) {
    std::memcpy(halves, &v, 2 * sizeof(uint64_t));
    return (halves[0] | halves[1]) != 0;
  };
  size_t i = 0;
  while (i < n) {
    uint64_t halves[2];
    if (n - i >= 64) {
      const bytes::Vec all = odd(bytes::Load(p + i)) | odd(bytes::Load(p + i + 16)) |
                             odd(bytes::Load(p + i + 32)) | odd(bytes::Load(p + i + 48));
      if (!any(all, halves)) {
        i += 64;
        continue;
      }
    }
    if (n - i >= 16) {
      if (!any(odd(bytes::Load(p + i)), halves)) {
        i += 16;
        continue;
      }
      if constexpr (std::endian::native == std::endian::little) {
        i += static_cast<size_t>(halves[0] ? std::countr_zero(halves[0])
                                           : 64 + std::countr_zero(halves[1])) >>
             3;
      }
    }
    if (IsAscii(u[i])) {
      if (kNoNul && u[i] == 0) return false;
      ++i;
      continue;
    }
    // Sequences often follow one another (a word of CJK).
    do {
      const size_t len = ValidSequenceLength(u + i, n - i);
      if (len == 0) return false;
      i += len;
    } while (i < n && u[i] >= 0x80);
  }
  return true;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  return Check<false>(bytes);
}

bool IsUtf8Text(std::string_view bytes) {
  return Check<true>(bytes);
}

bool HasNul(std::string_view bytes) { return std::memchr(bytes.data(), 0, bytes.size()) != nullptr; }

int Utf8Length(char32_t cp) {
  if (IsAscii(cp)) return 1;
  if (cp < 0x800) return 2;
  if (cp < 0x10000) return 3;
  return 4;
}

size_t PutUtf8(char32_t cp, char* out) {
  if (IsAscii(cp)) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

void AppendUtf8(std::string& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, PutUtf8(cp, bytes));
}

std::string EncodeUtf8(std::u32string_view text) {
  size_t size = 0;
  for (char32_t cp : text) size += Utf8Length(cp);
  std::string out;
  out.resize_and_overwrite(size, [&](char* p, size_t) {
    size_t at = 0;
    for (char32_t cp : text) at += PutUtf8(cp, p + at);
    return at;
  });
  return out;
}

namespace {

// The valid sequences of bytes as they are, with `stand_in(out, byte)`
// appended for each byte that starts none.
template <class StandIn>
std::string Repair(std::string_view bytes, StandIn stand_in) {
  std::string out;
  out.reserve(bytes.size());
  size_t at = 0;
  while (at < bytes.size()) {
    const auto len = static_cast<size_t>(SequenceLength(static_cast<unsigned char>(bytes[at])));
    if (len != 0 && at + len <= bytes.size() && IsValidUtf8(bytes.substr(at, len))) {
      out.append(bytes.substr(at, len));
      at += len;
    } else {
      stand_in(out, static_cast<unsigned char>(bytes[at]));
      ++at;
    }
  }
  return out;
}

}  // namespace

std::string Sanitize(std::string_view bytes) {
  constexpr char32_t kReplacement = 0xFFFD;
  return Repair(bytes, [](std::string& out, unsigned char) { AppendUtf8(out, kReplacement); });
}

std::string EscapeInvalid(std::string_view bytes) {
  return Repair(bytes, [](std::string& out, unsigned char byte) {
    out += "\\x";
    AppendHex(out, byte, 2);
  });
}

char32_t NextCodePoint(std::string_view valid, size_t& at) {
  const auto b0 = static_cast<unsigned char>(valid[at]);
  if (IsAscii(b0)) {
    ++at;
    return b0;
  }
  auto cont = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(valid[at + i]) & 0x3F); };
  char32_t cp;
  if (b0 < 0xE0) {
    cp = (static_cast<char32_t>(b0 & 0x1F) << 6) | cont(1);
    at += 2;
  } else if (b0 < 0xF0) {
    cp = (static_cast<char32_t>(b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2);
    at += 3;
  } else {
    cp = (static_cast<char32_t>(b0 & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
    at += 4;
  }
  return cp;
}

std::u32string DecodeUtf8(std::string_view valid) {
  std::u32string out;
  out.reserve(static_cast<size_t>(CountCodePoints(valid)));
  size_t at = 0;
  while (at < valid.size()) out += NextCodePoint(valid, at);
  return out;
}

int64_t CountCodePoints(std::string_view valid) {
  return static_cast<int64_t>(bytes::Count(
      valid.data(), valid.size(), [](bytes::Vec v) { return IsUtf8Lead(v); },
      [](unsigned char c) { return IsUtf8Lead(c); }));
}

size_t SkipCodePoints(std::string_view valid, uint64_t index) {
  return bytes::Nth(
      valid.data(), valid.size(), index + 1, [](bytes::Vec v) { return IsUtf8Lead(v); },
      [](unsigned char c) { return IsUtf8Lead(c); });
}

}  // namespace tarvo::unicode
