#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "unicode/ascii.hpp"

namespace tarvo::unicode {

// RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF,
// no truncated sequence. NUL is valid UTF-8; see HasNul.
bool IsValidUtf8(std::string_view bytes);
bool HasNul(std::string_view bytes);
// IsValidUtf8 and not HasNul, in one pass.
bool IsUtf8Text(std::string_view bytes);

// Length of the sequence that a byte starts: 1 for ASCII, 2 to 4 for a lead
// byte RFC 3629 allows, 0 for a continuation or a byte that never appears.
constexpr int SequenceLength(unsigned char lead) {
  if (IsAscii(lead)) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Number of bytes the UTF-8 form of cp takes (1 to 4).
int Utf8Length(char32_t cp);
// Writes the UTF-8 form of cp to out (room for 4 bytes); returns its length.
size_t PutUtf8(char32_t cp, char* out);
void AppendUtf8(std::string& out, char32_t cp);
std::string EncodeUtf8(std::u32string_view text);

// Valid UTF-8 for any bytes: each byte that starts no valid sequence becomes
// U+FFFD.
std::string Sanitize(std::string_view bytes);
// Valid UTF-8 for any bytes that hides none of them, for text shown on a
// terminal: each byte that starts no valid sequence becomes the four
// characters \xHH. A lone 0x9B, which terminals may take for CSI, so never
// reaches one.
std::string EscapeInvalid(std::string_view bytes);

// Decoding expects text that IsValidUtf8 accepted.
std::u32string DecodeUtf8(std::string_view valid);
// Code points in valid UTF-8, sixteen bytes at a time.
int64_t CountCodePoints(std::string_view valid);
// Byte offset of the code point `index` code points into valid UTF-8; its
// size when there are no more.
size_t SkipCodePoints(std::string_view valid, uint64_t index);

// Decodes the code point that starts at bytes[at] of valid UTF-8 and
// advances at past it.
char32_t NextCodePoint(std::string_view valid, size_t& at);
// The code point that starts at valid[at], without moving past it.
inline char32_t CodePointAt(std::string_view valid, size_t at) {
  return NextCodePoint(valid, at);
}

}  // namespace tarvo::unicode
