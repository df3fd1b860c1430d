#include "unicode/grapheme.hpp"

#include <gtest/gtest.h>

namespace tarvo::unicode {
namespace {

struct WidthCase {
  const char* name;
  std::u32string cluster;
  int width;
};

TEST(ClusterWidthTest, Table) {
  const WidthCase cases[] = {
      {"ascii", U"a", 1},
      {"cjk", U"\u4E2D", 2},
      {"combining accent", U"e\u0301", 1},
      {"lone combining accent", U"\u0301", 0},
      {"control", U"\x1b", 0},
      {"emoji", U"\U0001F600", 2},
      {"heart made wide by FE0F", U"\u2764\uFE0F", 2},
      {"flag", U"\U0001F1EB\U0001F1F7", 2},
      {"zwj family", U"\U0001F468\u200D\U0001F469\u200D\U0001F467", 2},
      {"ambiguous counts one", U"\u00B1", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ClusterWidth(c.cluster), c.width) << c.name;
}

TEST(ClusterBreakTest, FirstClusterLength) {
  const struct {
    std::u32string text;
    size_t length;
  } cases[] = {
      {U"", 0},
      {U"ab", 1},
      {U"e\u0301x", 2},
      {U"\r\nx", 2},
      {U"\n\n", 1},
      {U"\t\u0301", 1},  // a TAB stands alone even before a combining mark
      {U"\U0001F1EB\U0001F1F7\U0001F1EB", 2},
      {U"\U0001F468\u200D\U0001F469x", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstClusterLength(c.text), c.length);
}

TEST(LayoutTest, TextWidth) {
  EXPECT_EQ(TextWidth(U"a\tb"), 5);
  EXPECT_EQ(TextWidth(U"\t\t"), 8);
  EXPECT_EQ(TextWidth(U"\u4E2D"), 2);
  EXPECT_EQ(TextWidth(U"e\u0301"), 1);
  EXPECT_EQ(TextWidth(U"\u0301"), 1);
  EXPECT_EQ(TextWidth(U""), 0);
  EXPECT_EQ(TextWidth(U"abc\t"), 4);
}

}  // namespace
}  // namespace tarvo::unicode
