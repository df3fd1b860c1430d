#pragma once

// The ASCII shortcuts. Most text is ASCII, so the walks over it take a
// shortcut for the common case; each shortcut names one of these checks,
// and the test of each check compares it with the general rule it stands in
// for (ascii_test.cpp, and the text model's test for the column walk).
//
// | check            | range                      | vouches that                              |
// |------------------|----------------------------|-------------------------------------------|
// | IsAscii          | U+0000-U+007F              | one byte in UTF-8, one code point         |
// | IsAsciiControl   | U+0000-U+001F, U+007F      | a control (drawn as the stand-in)         |
// | IsPrintableAscii | U+0020-U+007E              | one column, drawn as itself               |
// | IsLoneAscii      | printable, next below 0x80 | also a cluster of its own                 |
// | IsPlainByte      | 0x0B-0x7F                  | after another plain byte, a cluster of    |
// |                  |                            | one column: ASCII but TAB, LF and the     |
// |                  |                            | controls below them                       |
// | IsUtf8Lead       | any byte but 10xxxxxx      | starts a code point                       |
// | AsciiClass       | CR, LF, control, other     | all a segmenter keeps of ASCII before     |

#include <cstddef>
#include <string_view>

#include "base/byte_scan.hpp"

namespace tarvo::unicode {

constexpr bool IsAscii(char32_t c) {
  return c < 0x80;
}

constexpr bool IsAsciiControl(char32_t c) {
  return c < 0x20 || c == 0x7F;
}

constexpr bool IsPrintableAscii(char32_t c) {
  return c >= 0x20 && c < 0x7F;
}

// Printable ASCII followed by ASCII, or by nothing (next 0): a cluster of
// its own, one column wide; most text needs no segmenting and no width
// tables.
constexpr bool IsLoneAscii(char32_t c, char32_t next = 0) {
  return IsPrintableAscii(c) && IsAscii(next);
}

// Plain bytes: no segmenting is needed between two of them, and each is a
// cluster of one column (a control among them is the one-cell stand-in).
// TAB, LF and the controls below them are not: a TAB runs to a tab stop, an
// LF ends the line.
inline constexpr unsigned char kFirstPlainByte = 0x0B;
constexpr bool IsPlainByte(char32_t c) {
  return c >= kFirstPlainByte && IsAscii(c);
}
// How many of utf8's first bytes are plain, eight at a time.
size_t PlainBytePrefix(std::string_view utf8);

// Bytes that start a code point in UTF-8: all but the continuations,
// 10xxxxxx; the second form takes sixteen at a time (base/byte_scan.hpp).
constexpr bool IsUtf8Lead(unsigned char b) {
  return (b & 0xC0) != 0x80;
}
constexpr bool IsUtf8Lead(char b) {
  return IsUtf8Lead(static_cast<unsigned char>(b));
}
inline bytes::Vec IsUtf8Lead(bytes::Vec v) {
  return v >= static_cast<signed char>(-64);  // 0xC0 and above, or below 0x80
}

// Segmentation knows an ASCII code point before only by its class: CR, LF,
// another control, or anything else. Contexts keep that, so that typing one
// letter or another leaves the same context behind.
constexpr char32_t AsciiClass(char32_t c) {
  if (c == U'\r' || c == U'\n') return c;
  return IsAsciiControl(c) ? 0x01 : U'a';
}

}  // namespace tarvo::unicode
