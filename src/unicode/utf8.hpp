#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo::unicode {

// RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF,
// no truncated sequence. NUL is valid UTF-8; see HasNul.
bool IsValidUtf8(std::string_view bytes);
bool HasNul(std::string_view bytes);

// Number of bytes the UTF-8 form of cp takes (1 to 4).
int Utf8Length(char32_t cp);
void AppendUtf8(std::string& out, char32_t cp);
std::string EncodeUtf8(std::u32string_view text);

// Decoding expects text that IsValidUtf8 accepted.
std::u32string DecodeUtf8(std::string_view valid);
int64_t CountCodePoints(std::string_view valid);

// Decodes the code point that starts at bytes[at] of valid UTF-8 and
// advances at past it.
char32_t NextCodePoint(std::string_view valid, size_t& at);

}  // namespace tarvo::unicode
