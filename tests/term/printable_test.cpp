/*
 * Checks that Printable turns control bytes, including DEL and both bytes of UTF-8 C1 controls,
 * into \xNN escapes, while other text, no-break space and a cut-off lead byte pass unchanged.
 */
#include "term/printable.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace tarvo::term {
namespace {

TEST(PrintableTest, ControlsBecomeEscapes) {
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
      {"cut \xc2", "cut \xc2"},
  };
  // Streaming the input names the failing case in the failure message.
  for (const Case& c : cases) EXPECT_EQ(Printable(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tarvo::term
