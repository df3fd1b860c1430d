#include "term/frame/printable.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace tarvo::term {
namespace {

TEST(PrintableTest, ControlsAndInvalidBytesBecomeEscapes) {
  struct Case {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"plain 中文 path", "plain 中文 path"},
      {"a\x1b]0;title\x07z", "a\\x1b]0;title\\x07z"},
      {"line\nbreak\r\t", "line\\x0abreak\\x0d\\x09"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x9b"
       "2J \xc2\x85 \xc2\xa0",
       "c1 \\xc2\\x9b2J \\xc2\\x85 \xc2\xa0"},
      // Bytes that are no UTF-8, an 8-bit CSI among them.
      {"cut \xc2", "cut \\xc2"},
      {"a\x9b"
       "2Jb \xff\xc0\xaf",
       "a\\x9b2Jb \\xff\\xc0\\xaf"},
      // Text that would reorder or hide itself on the line.
      {"evil\u202Etxt.exe", "evil\\u202etxt.exe"},
      {"\u2066a\u2069 \u200E\u200F\u061C \u202A\u202B\u202C\u202D \u2067\u2068",
       "\\u2066a\\u2069 \\u200e\\u200f\\u061c \\u202a\\u202b\\u202c\\u202d \\u2067\\u2068"},
      {"neighbours stay: \u200D\u2029\u206A", "neighbours stay: \u200D\u2029\u206A"},
      {"invalid \xe2\x80 then \xe2\x80\xae", "invalid \\xe2\\x80 then \\u202e"},
  };
  for (const Case& c : cases) EXPECT_EQ(Printable(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tarvo::term
