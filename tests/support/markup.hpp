#pragma once

// Text, cursor and selection in one string, for tables of cases: "ab|c" puts
// the cursor before c; the anchor is "[" when it is at or before the cursor
// ("a[bc|") and "]" when it is after it ("a|bc]"); "[|" is an empty
// selection. Without '|' the cursor is at 0. Positions count code points.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo::testing {

struct Marked {
  std::string text;  // UTF-8
  int64_t cursor = 0;
  int64_t anchor = -1;  // -1: no selection
};

// A bracket on the wrong side of the cursor is a slip in the table.
inline Marked ParseMarkup(std::string_view markup) {
  Marked out;
  int64_t at = 0;
  bool seen_cursor = false;
  for (const char c : markup) {
    if (c == '|') {
      out.cursor = at;
      seen_cursor = true;
    } else if (c == '[' || c == ']') {
      if ((c == '[') == seen_cursor) ADD_FAILURE() << "misplaced " << c << " in " << markup;
      out.anchor = at;
    } else {
      out.text += c;
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++at;
    }
  }
  return out;
}

// The markup of a text with cursor and anchor; positions outside the text
// are spelled out after it.
inline std::string Markup(std::string_view text, int64_t cursor, int64_t anchor) {
  std::string out;
  int64_t at = 0;
  const auto marks = [&] {
    if (anchor == at && anchor <= cursor) out += '[';
    if (cursor == at) out += '|';
    if (anchor == at && anchor > cursor) out += ']';
  };
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      marks();  // before code point `at`
      ++at;
    }
    out += c;
  }
  marks();
  if (cursor < 0 || cursor > at || anchor < -1 || anchor > at) {
    out += " (cursor " + std::to_string(cursor) + ", anchor " + std::to_string(anchor) + ")";
  }
  return out;
}

}  // namespace tarvo::testing
