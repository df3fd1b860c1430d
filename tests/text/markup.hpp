#pragma once

// Text and selection in one string: "ab|c" puts the cursor before c;
// "a[bc|" and "a|bc]" put the anchor at the bracket. "[|" is an empty
// selection (anchor equal to cursor). Without '|' the cursor is at 0.

#include <string>
#include <string_view>

#include "text/buffer.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::text::testing {

inline document::Document Doc(std::string content) {
  document::Document doc;
  doc.Content = std::move(content);
  return doc;
}

inline Buffer Make(std::string_view markup) {
  std::string text;
  int64_t cursor = 0;
  int64_t anchor = -1;
  int64_t at = 0;
  for (const char c : markup) {
    if (c == '|') {
      cursor = at;
    } else if (c == '[' || c == ']') {
      anchor = at;
    } else {
      text += c;
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++at;
    }
  }
  Buffer buffer(Doc(std::move(text)));
  buffer.Cursor = cursor;
  buffer.Anchor = anchor;
  return buffer;
}

inline std::string Show(const Buffer& b) {
  std::string out;
  for (Pos p = 0; p <= b.Length(); ++p) {
    if (b.Anchor >= 0 && b.Anchor == p && b.Anchor <= b.Cursor) out += '[';
    if (b.Cursor == p) out += '|';
    if (b.Anchor >= 0 && b.Anchor == p && b.Anchor > b.Cursor) out += ']';
    if (p < b.Length()) unicode::AppendUtf8(out, b.At(p));
  }
  return out;
}

}  // namespace tarvo::text::testing
