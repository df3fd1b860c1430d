#include "unicode/grapheme.hpp"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <random>
#include <vector>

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

TEST(LayoutTest, DisplayWidthOfATabDependsOnWhereItIsShown) {
  const struct {
    int64_t column;
    int64_t in_text;  // runs to the next tab stop
  } cases[] = {{0, 4}, {1, 3}, {3, 1}, {4, 4}, {7, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(DisplayWidth(U"\t", c.column), c.in_text) << c.column;
    EXPECT_FALSE(ShownAsStandIn(U"\t", Tabs::kToStop));
    // In a one-line field it is a control like the others: the stand-in.
    EXPECT_EQ(DisplayWidth(U"\t", c.column, Tabs::kAsStandIn), 1) << c.column;
    EXPECT_TRUE(ShownAsStandIn(U"\t", Tabs::kAsStandIn));
  }
  EXPECT_EQ(TextWidth(U"a\tb", Tabs::kAsStandIn), 3);
}

// Every code point drawn as the stand-in takes one cell of its own: the
// layout, the drawing and the cursor all count it as 1 column.
TEST(StandInTest, ControlsAndFormatControlsAreClustersOfOneColumn) {
  const char32_t shown[] = {0x00,   0x09,   0x1B,   0x1F,   0x7F,   0x80,   0x85,
                            0x9F,   0x061C, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C,
                            0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069};
  for (char32_t cp : shown) {
    SCOPED_TRACE(static_cast<uint32_t>(cp));
    EXPECT_TRUE(IsStandInCodePoint(cp));
    const std::u32string alone(1, cp);
    EXPECT_TRUE(ShownAsStandIn(alone, Tabs::kAsStandIn));
    EXPECT_EQ(DisplayWidth(alone, 1, Tabs::kAsStandIn), 1);
    if (cp == U'\t') continue;  // laid out to the next tab stop in the text
    EXPECT_TRUE(ShownAsStandIn(alone, Tabs::kToStop));
    EXPECT_EQ(FirstClusterLength(alone + U"x"), 1u);
    EXPECT_EQ(FirstClusterLength(U"x" + alone), 1u);
    EXPECT_EQ(FirstClusterLength(U"e\u0301" + alone), 2u);
    EXPECT_EQ(FirstClusterLength(alone + U"\u0301"), 1u);
    EXPECT_EQ(TextWidth(U"a" + alone + U"b"), 3);
  }
  const char32_t drawn[] = {U' ',   U'~',   0xA0,   0x061B, 0x200B, 0x200D,
                            0x2029, 0x202F, 0x2065, 0x206A, 0xFEFF};
  for (char32_t cp : drawn) EXPECT_FALSE(IsStandInCodePoint(cp)) << static_cast<uint32_t>(cp);
}

// The table of invisible code points against the Unicode data itself:
// default-ignorable, or a format character that is no prepended mark, or
// a line or paragraph separator.
TEST(InvisibleTest, FollowsTheUnicodeData) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const utf8proc_property_t* p = utf8proc_get_property(static_cast<utf8proc_int32_t>(cp));
    const bool want =
        p->ignorable ||
        (p->category == UTF8PROC_CATEGORY_CF && p->boundclass != UTF8PROC_BOUNDCLASS_PREPEND) ||
        p->category == UTF8PROC_CATEGORY_ZL || p->category == UTF8PROC_CATEGORY_ZP;
    ASSERT_EQ(IsInvisible(cp), want) << std::hex << static_cast<uint32_t>(cp);
  }
}

// A cluster of nothing but invisible code points is the one-cell stand-in,
// whatever its own width; beside anything visible they go with it.
TEST(InvisibleTest, AClusterOfNothingVisibleIsTheStandIn) {
  const struct {
    const char* name;
    std::u32string cluster;
    bool stand_in;
    int64_t width;
  } cases[] = {
      {"zero width space", U"\u200B", true, 1},
      {"line separator", U"\u2028", true, 1},
      {"paragraph separator", U"\u2029", true, 1},
      {"byte order mark inside the text", U"\uFEFF", true, 1},
      {"soft hyphen", U"\u00AD", true, 1},
      {"word joiner", U"\u2060", true, 1},
      {"deprecated format control", U"\u206A", true, 1},
      {"interlinear annotation", U"\uFFF9", true, 1},
      {"lone tag", U"\U000E0041", true, 1},
      {"lone joiner", U"\u200D", true, 1},
      {"lone selector", U"\uFE0F", true, 1},
      {"wide Hangul filler", U"\u3164", true, 1},
      {"choseong filler", U"\u115F", true, 1},
      {"filler pair", U"\u115F\u1160", true, 1},
      {"halfwidth filler", U"\uFFA0", true, 1},
      {"filler and a vowel", U"\u115F\u1161", false, 2},
      {"letter and joiner", U"a\u200D", false, 1},
      {"ZWJ sequence", U"\U0001F468\u200D\U0001F469\u200D\U0001F467", false, 2},
      {"emoji and selector", U"\u2764\uFE0F", false, 2},
      {"keycap", U"1\uFE0F\u20E3", false, 1},
      {"flag with tags", U"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F",
       false, 2},
      {"prepended mark", U"\u0600", false, 1},
      // Hidden beside something visible: a column more for each run.
      {"letter and tags", U"a\U000E0041\U000E0042", false, 2},
      {"letter, tag, mark, tag", U"a\U000E0041\u0301\U000E0042", false, 3},
      {"letter, grapheme joiner, tag", U"a\u034F\U000E0041", false, 2},
      {"Khmer inherent vowel", U"\u1780\u17B4", false, 2},
      {"flag with tags and no cancel tag", U"\U0001F3F4\U000E0067\U000E0062", false, 3},
      {"flag with tags, then a grapheme joiner", U"\U0001F3F4\U000E0067\U000E007F\u034F", false, 3},
      {"tags between an emoji and its selector", U"\u2764\U000E0041\uFE0F", false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstClusterLength(c.cluster), c.cluster.size());
    EXPECT_EQ(ShownAsStandIn(c.cluster, Tabs::kToStop), c.stand_in);
    EXPECT_EQ(DisplayWidth(c.cluster, 3), c.width);
  }
}

// What is sent of a cluster: all but its hidden code points. A flag's tags
// are shown only as a whole emoji tag sequence, after the emoji (and its
// selector); every other tag hides.
TEST(InvisibleTest, TheShownPartLeavesOutWhatHides) {
  const struct {
    std::u32string cluster;
    std::u32string shown;
    uint32_t runs;
  } cases[] = {
      {U"a\U000E0041\U000E0042", U"a", 1},
      {U"a\U000E0041\u0301\U000E0042", U"a\u0301", 2},
      {U"a\U000E0067\U000E007F", U"a", 1},
      {U"\U0001F3F4\U000E0067\U000E0062\U000E007F", U"\U0001F3F4\U000E0067\U000E0062\U000E007F", 0},
      {U"\U0001F3F4\uFE0F\U000E0067\U000E007F", U"\U0001F3F4\uFE0F\U000E0067\U000E007F", 0},
      {U"\U0001F3F4\U000E0067\U000E0062", U"\U0001F3F4", 1},
      {U"\U0001F3F4\U000E0067\u034F\U000E007F", U"\U0001F3F4", 1},
      {U"\U0001F3F4\U000E0067\U000E007F\U000E0041", U"\U0001F3F4", 1},
      {U"\U0001F3F4\U000E007F\u0301\U000E0041", U"\U0001F3F4\U000E007F\u0301", 1},
      {U"\U0001F468\u200D\U0001F469", U"\U0001F468\u200D\U0001F469", 0},
      {U"\u845B\U000E0100", U"\u845B\U000E0100", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShownPart(c.cluster), c.shown);
    EXPECT_EQ(CountHiddenRuns(c.cluster), c.runs);
  }
}

// Breaks of a text segmented from its start, as positions.
std::vector<size_t> Breaks(std::u32string_view text) {
  std::vector<size_t> out;
  ClusterBreaker breaker;
  for (size_t i = 0; i < text.size(); ++i) {
    if (breaker.BreakBefore(text[i])) out.push_back(i);
  }
  return out;
}

// Where SafeCut says so, segmenting can restart: the boundaries from there on
// are those of the whole text, for every class whose rules look back.
TEST(ClusterBreakTest, SegmentingRestartsAtASafeCut) {
  const char32_t kinds[] = {
      U'a',   U' ',   U'\r',  U'\n',   U'\t',   0x1B,    0x0085,  0x200B,  0x00AD, 0x0301,
      0x200D, 0xFE0F, 0x0903, 0x0600,  0x1100,  0x1161,  0x11A8,  0xAC00,  0xAC01, 0x0915,
      0x094D, 0x4E2D, 0x263A, 0x1F600, 0x1F468, 0x1F3FB, 0x1F1EB, 0x1F1F7, 0x0E33, 0xFF9E,
  };
  std::mt19937 rng(5);
  int cuts = 0;
  for (int round = 0; round < 3000; ++round) {
    std::u32string text;
    const size_t n = 2 + rng() % 12;
    for (size_t i = 0; i < n; ++i) text += kinds[rng() % std::size(kinds)];
    const std::vector<size_t> whole = Breaks(text);
    for (size_t i = 1; i < text.size(); ++i) {
      if (!SafeCut(text[i - 1], text[i])) continue;
      ++cuts;
      std::vector<size_t> tail;
      for (const size_t b : Breaks(std::u32string_view(text).substr(i))) tail.push_back(i + b);
      std::vector<size_t> expected;
      for (const size_t b : whole) {
        if (b >= i) expected.push_back(b);
      }
      ASSERT_EQ(tail, expected) << "round " << round << " cut " << i;
    }
  }
  EXPECT_GT(cuts, 1000);
}

// Every code point PlainWidth vouches for has that width and segments like
// the letter a: next to each class of neighbour, before and after it, the
// boundaries and the state it leaves are those of a.
TEST(ClusterBreakTest, PlainCodePointsSegmentLikeALetter) {
  const char32_t neighbours[] = {U'a',    U'\r',   U'\n',   0x1B,   0x0301, 0x200D, 0xFE0F, 0x0903,
                                 0x0600,  0x1100,  0x1161,  0x11A8, 0xAC00, 0xAC01, 0x0915, 0x094D,
                                 0x1F600, 0x1F3FB, 0x1F1EB, 0x4E2D, 0x00E9, 0x200B};
  auto after = [](char32_t before, char32_t cp) {
    int32_t state = 0;
    const bool brk = BreakBetween(before, cp, &state);
    return std::pair{brk, state};
  };
  int plain = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    const int width = PlainWidth(cp);
    if (width == 0) continue;
    ++plain;
    ASSERT_EQ(CodePointWidth(cp), width) << std::hex << uint32_t{cp};
    ASSERT_FALSE(IsPictographic(cp)) << std::hex << uint32_t{cp};
    for (const char32_t n : neighbours) {
      auto [brk, state] = after(n, cp);
      auto [letter_brk, letter_state] = after(n, U'a');
      ASSERT_EQ(brk, letter_brk) << std::hex << uint32_t{n} << " before " << uint32_t{cp};
      ASSERT_EQ(state, letter_state) << std::hex << uint32_t{n} << " before " << uint32_t{cp};
      ASSERT_EQ(after(cp, n), after(U'a', n))
          << std::hex << uint32_t{n} << " after " << uint32_t{cp};
      // And with the state the neighbour leaves, on to a third code point.
      int32_t s1 = state, s2 = letter_state;
      ASSERT_EQ(BreakBetween(cp, n, &s1), BreakBetween(U'a', n, &s2)) << std::hex << uint32_t{cp};
      ASSERT_EQ(s1, s2) << std::hex << uint32_t{cp};
    }
  }
  EXPECT_GT(plain, 20000);
}

}  // namespace
}  // namespace tarvo::unicode
