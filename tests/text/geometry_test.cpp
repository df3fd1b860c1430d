/*
 * Tests for measuring and moving through Buffer text. Width advances tabs to the next multiple of
 * 4 and gives wide characters 2 columns. Prev and Next step by grapheme cluster, but never across
 * a line start. The tests also cover line starts, locations, visual columns, AtColumn and the
 * cluster walk ForEachClusterFrom, plus Move and Vertical. Several tests build buffers with tiny
 * leaves so that leaf boundaries fall inside clusters and lines. They then check the buffer
 * against a walk of the same text made directly with the unicode functions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/buffer.hpp"
#include "text/markup.hpp"
#include "text/storage/storage.hpp"
#include "unicode/grapheme.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::text {
namespace {

using testing::Doc;
using testing::Make;
using testing::Show;

// "a\tb" is 5: a takes column 0, the tab fills columns 1 to 3, and b takes column 4. "abc\t" is 4,
// because the tab fills only column 3.
TEST(WidthTest, Table) {
  const struct {
    const char* text;
    int64_t width;
  } cases[] = {
      {"a\tb", 5},
      {"\t\t", 8},
      {"abc\t", 4},
      {"\u4E2D", 2},
      {"e\u0301", 1},
      {"\u0301", 1},
      {"", 0},
      {"\U0001F1EB\U0001F1F7", 2},
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 2},
      {"\x1b", 1},
      {"\xFF", 1},  // not UTF-8: one replacement character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Width(std::string_view(c.text)), Column(c.width)) << c.text;
    // Slice clamps the end, so 99 takes the whole text. The code point overload must agree with
    // the byte one.
    const std::u32string cps = Buffer(Doc(c.text)).Slice(0, 99);
    EXPECT_EQ(Width(std::u32string_view(cps)), Column(c.width)) << c.text;
  }
}

// Prev stops at a line start: from just after an LF, or after a CR LF, it steps back over the LF
// only. Next from before a CR takes the CR LF as one cluster. Three regional indicators pair the
// first two and leave the third alone, so from 4 Prev goes back only to 3.
TEST(PrevNextTest, Table) {
  const struct {
    const char* name;
    const char* at;  // the cursor marks the position asked about
    int64_t prev;
    int64_t next;
  } cases[] = {
      {"combining accent, after", "ae\u0301|x", 1, 4},
      {"combining accent, before", "a|e\u0301x", 0, 3},
      {"flag", "x\U0001F1EB\U0001F1F7|y", 1, 4},
      {"flag, before", "x|\U0001F1EB\U0001F1F7y", 0, 3},
      {"odd regional indicator", "x\U0001F1EB\U0001F1F7\U0001F1EB|", 3, 4},
      {"ZWJ sequence", "ab\U0001F468\u200D\U0001F469|", 2, 5},
      {"ZWJ sequence, before", "ab|\U0001F468\u200D\U0001F469", 1, 5},
      {"line start steps over LF", "ab\n|c", 2, 4},
      {"position 0", "|ab", 0, 1},
      {"end of text", "ab|", 1, 2},
      {"before CR LF", "a|\r\nb", 0, 3},
      {"after CR LF", "a\r\n|b", 2, 4},
      {"between CR and LF", "a\r|\nb", 1, 3},
      {"wide", "中|文", 0, 2},
      {"accent after long non-ASCII run", "ab中文中文e\u0301|", 6, 8},
      {"accent after ASCII", "abcde\u0301|", 4, 6},
  };
  for (const auto& c : cases) {
    const Buffer b = Make(c.at);
    EXPECT_EQ(b.Prev(b.Cursor), c.prev) << c.name;
    EXPECT_EQ(b.Next(b.Cursor), c.next) << c.name;
  }
}

TEST(LinesTest, BoundsStartsAndLocation) {
  const struct {
    const char* text;
    std::vector<Pos> starts;
    int64_t line;    // of the cursor
    int64_t column;  // in code points
    int64_t start;   // Bounds of the cursor
    int64_t end;
  } cases[] = {
      {"|", {0}, 0, 0, 0, 0},          {"ab|\ncd", {0, 3}, 0, 2, 0, 2},
      {"ab\n|cd", {0, 3}, 1, 0, 3, 5}, {"ab\nc|", {0, 3}, 1, 1, 3, 4},
      {"ab\n|", {0, 3}, 1, 0, 3, 3},   {"\n\n|", {0, 1, 2}, 2, 0, 2, 2},
      {"a\r\nb|", {0, 3}, 1, 1, 3, 4}, {"中文\n😀|x", {0, 3}, 1, 1, 3, 5},
  };
  for (const auto& c : cases) {
    const Buffer b = Make(c.text);
    EXPECT_EQ(b.LineStarts(), c.starts) << c.text;
    EXPECT_EQ(b.LineCount(), Line(static_cast<int64_t>(c.starts.size()))) << c.text;
    EXPECT_EQ(b.Location(), (std::pair<Line, Pos>(c.line, c.column))) << c.text;
    EXPECT_EQ(b.Bounds(b.Cursor), (std::pair<Pos, Pos>(c.start, c.end))) << c.text;
    EXPECT_EQ(b.LineOf(b.Cursor), Line(c.line)) << c.text;
  }
  const Buffer b = Make("ab\ncd");
  EXPECT_EQ(b.LineStart(-3), 0);
  EXPECT_EQ(b.LineStart(7), 3);
}

// Drawing asks for the start of one line after another. Reading on from a
// start found lately must find what a descent finds, whether the lines
// between are short, about a leaf long or much longer than one.
TEST(LinesTest, StartsAskedOneAfterAnotherAreTheStartsOfTheLines) {
  // Lines of the listed lengths, some empty. Every fifth character is é, so the lines mix byte
  // widths.
  std::string text;
  for (const size_t length : {0, 1, 3, 7, 8, 9, 0, 2, 40, 63, 64, 65, 200, 5, 0, 1000, 4}) {
    for (size_t i = 0; i < length; ++i) text += i % 5 == 4 ? "é" : "a";
    text += '\n';
  }
  // Leaves of 4 and 7 bytes put boundaries inside and between short lines, while 64 and the
  // default hold many lines each.
  for (const size_t leaf_bytes : {size_t{4}, size_t{7}, size_t{64}, detail::Storage::kLeafBytes}) {
    SCOPED_TRACE("leaves of " + std::to_string(leaf_bytes));
    const Buffer b(Doc(text), leaf_bytes);
    const std::vector<Pos> starts = b.LineStarts();
    const auto count = static_cast<int64_t>(starts.size());
    // Stride "step" from each offset "from" makes each query jump a different number of lines past
    // the last one.
    for (int64_t step = 1; step <= 6; ++step) {
      for (int64_t from = 0; from < step; ++from) {
        for (int64_t line = from; line < count; line += step) {
          ASSERT_EQ(b.LineStart(line), starts[static_cast<size_t>(line)])
              << "line " << line << ", every " << step;
          // The next line's start, as drawing asks for to end this one.
          if (line + 1 < count) {
            ASSERT_EQ(b.LineStart(line + 1), starts[static_cast<size_t>(line + 1)]);
          }
        }
      }
    }
  }
}

TEST(ColumnsTest, VisualColumn) {
  const struct {
    const char* text;
    int64_t column;
  } cases[] = {
      {"a\tb|", 5}, {"a\t|b", 4}, {"中|", 2}, {"x\ne\u0301|", 1}, {"ab\n|cd", 0}, {"\t\t|", 8},
  };
  for (const auto& c : cases) EXPECT_EQ(Make(c.text).VisualColumn(), Column(c.column)) << c.text;
}

TEST(ColumnsTest, AtColumn) {
  const struct {
    const char* text;
    int64_t line;
    int64_t column;
    int64_t pos;
  } cases[] = {
      {"a\tb", 0, 0, 0},     {"a\tb", 0, 1, 1},   {"a\tb", 0, 3, 1},    {"a\tb", 0, 4, 2},
      {"a\tb", 0, 5, 3},     {"a\tb", 0, 99, 3},  {"a\tb", 0, -1, 0},   {"中x", 0, 1, 0},
      {"中x", 0, 2, 1},      {"ab\ncd", 5, 1, 4}, {"ab\ncd", -1, 1, 1}, {"ab\n", 1, 3, 3},
      {"e\u0301x", 0, 1, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Make(c.text).AtColumn(c.line, c.column), Pos(c.pos))
        << c.text << " line " << c.line << " column " << c.column;
  }
}

// The storage's column walk is unicode::DisplayWidth counted along the line,
// computed incrementally; here every kind of cluster, at each column a tab
// stop can see, is measured both ways.
TEST(ColumnsTest, WalkFollowsDisplayWidthForEveryKindOfCluster) {
  const struct {
    const char* name;
    std::u32string cluster;
  } kinds[] = {
      {"letter", U"a"},
      {"tab", U"\t"},
      {"wide", U"\u4E2D"},
      {"letter and mark", U"e\u0301"},
      {"lone mark", U"\u0301"},
      {"C0 control", U"\x1b"},
      {"C1 control", U"\u0085"},
      {"lone CR", U"\r"},
      {"bidi override", U"\u202E"},
      {"Arabic letter mark", U"\u061C"},
      {"zero width space", U"\u200B"},
      {"ambiguous", U"\u00B1"},
      {"soft hyphen", U"\u00AD"},
      {"emoji", U"\U0001F600"},
      {"emoji made wide by FE0F", U"\u2764\uFE0F"},
      {"flag", U"\U0001F1EB\U0001F1F7"},
      {"ZWJ sequence", U"\U0001F468\u200D\U0001F469"},
      {"Hangul jamo", U"\u1100\u1161\u11A8"},
      {"halfwidth kana and mark", U"\uFF76\uFF9E"},
      {"wide filler", U"\u115F"},
      {"byte order mark", U"\uFEFF"},
      {"line separator", U"\u2028"},
      {"Hangul filler", U"\u3164"},
      {"filler pair", U"\u115F\u1160"},
      {"filler and vowel", U"\u115F\u1161"},
      {"lone joiner", U"\u200D"},
      {"lone selector", U"\uFE0F"},
      {"lone tag", U"\U000E0041"},
      {"flag with tags", U"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"},
  };
  // Small leaves put a leaf boundary inside or next to each cluster, where
  // the walk carries what it knows from one leaf into the next.
  for (const size_t leaf_bytes : {size_t{4}, size_t{5}, size_t{7}, detail::Storage::kLeafBytes}) {
    // Lead "x"s of 0 to 3 put each cluster at every column a tab stop of 4 can see. The trailing
    // "y" shows where the next cluster starts.
    for (const auto& kind : kinds) {
      for (int lead = 0; lead < 4; ++lead) {
        const std::u32string line =
            std::u32string(static_cast<size_t>(lead), U'x') + kind.cluster + U"y";
        SCOPED_TRACE(std::string(kind.name) + " after " + std::to_string(lead) + " in leaves of " +
                     std::to_string(leaf_bytes));
        const Buffer b(Doc(unicode::EncodeUtf8(line)), leaf_bytes);
        std::vector<std::pair<Pos, Column>> walked;
        const Column end = b.ForEachClusterFrom(0, 0, [&](const Cluster& c) {
          walked.emplace_back(c.start, c.width);
          return true;
        });
        std::vector<std::pair<Pos, Column>> rule;
        int64_t column = 0;
        for (size_t at = 0; at < line.size();) {
          const std::u32string_view rest = std::u32string_view(line).substr(at);
          const std::u32string_view cluster = rest.substr(0, unicode::FirstClusterLength(rest));
          // The reference: DisplayWidth of each cluster given the column it starts at, which is
          // what makes a tab depend on the lead.
          const int64_t width = unicode::DisplayWidth(cluster, column);
          rule.emplace_back(static_cast<int64_t>(at), width);
          // Stepping and placing by column find the same cluster.
          const Pos start(static_cast<int64_t>(at));
          const Pos end(static_cast<int64_t>(at + cluster.size()));
          EXPECT_EQ(b.Next(start), end);
          EXPECT_EQ(b.Prev(end), start);
          // column + width - 1 is the last column the cluster covers.
          EXPECT_EQ(b.AtColumn(0, column + width - 1), start) << "column " << column + width - 1;
          column += width;
          at += cluster.size();
        }
        EXPECT_EQ(walked, rule);
        // The walk returns the column after the last cluster, i.e. the line's width.
        EXPECT_EQ(end, Column(column));
        EXPECT_EQ(Width(std::u32string_view(line)), Column(column));
      }
    }
  }
}

// A walk told to stop stops there, in a run of plain bytes too, and says
// the column after the cluster that stopped it.
TEST(ColumnsTest, WalkStopsAtTheClusterThatSaysSo) {
  // Tabs at varied columns, a 2-byte letter, a wide character, a combining mark and a CR before a
  // tab, each followed by a run of ASCII.
  for (const char* text : {"abcdefgh", "ab\u00E9cdef", "a\tbcdef", "\u4E2Dabcdef", "e\u0301xyz",
                           "ab\tcd\t\tef", "ab\r\tc"}) {
    const Buffer b(Doc(text));
    // A full walk first, to know every cluster's start, column and width.
    std::vector<Cluster> all;
    b.ForEachClusterFrom(0, 0, [&](const Cluster& c) {
      all.push_back(c);
      return true;
    });
    for (size_t stop = 0; stop < all.size(); ++stop) {
      SCOPED_TRACE(std::string(text) + " stopping at cluster " + std::to_string(stop));
      std::vector<Pos> visited;
      const Column end = b.ForEachClusterFrom(0, 0, [&](const Cluster& c) {
        visited.push_back(c.start);
        // True for clusters 0 to stop - 1, and false on cluster number stop, which ends the walk.
        return visited.size() <= stop;
      });
      ASSERT_EQ(visited.size(), stop + 1);
      EXPECT_EQ(visited.back(), all[stop].start);
      // The returned column ends the stopping cluster even though later clusters exist.
      EXPECT_EQ(end, all[stop].column + all[stop].width);
    }
  }
}

// An extending move sets the anchor at the old cursor only when there is no anchor yet. A plain
// move clears the anchor. Positions are clamped to 0..Length.
TEST(MoveTest, Table) {
  const struct {
    const char* name;
    const char* before;
    std::vector<std::pair<int64_t, bool>> moves;
    const char* after;
  } cases[] = {
      {"extend starts a selection", "a|bcd", {{3, true}}, "a[bc|d"},
      {"extend twice keeps the first anchor", "a|bcd", {{3, true}, {4, true}}, "a[bcd|"},
      {"extend keeps an existing anchor", "a[b|cd", {{0, true}}, "|a]bcd"},
      {"no extend drops the selection", "a[bc|d", {{0, false}}, "|abcd"},
      {"clamped low", "ab|", {{-5, false}}, "|ab"},
      {"clamped high", "|ab", {{9, true}}, "[ab|"},
  };
  for (const auto& c : cases) {
    Buffer b = Make(c.before);
    for (const auto& [pos, extend] : c.moves) b.Move(pos, extend);
    EXPECT_EQ(Show(b), c.after) << c.name;
  }
}

// Vertical keeps no goal column: each step starts from the current visual column. So "abcdef|gh"
// goes down to the end of "ab" at column 2 and then to column 2 of the next line. A column inside
// a wide character or a tab lands on that cluster's start: column 3 over "中文" gives 1. A line past
// either end is clamped, and "up from first line" therefore stays put.
TEST(MoveTest, Vertical) {
  const struct {
    const char* name;
    const char* before;
    std::vector<int64_t> deltas;
    bool extend;
    const char* after;
  } cases[] = {
      {"no goal column", "abcdef|gh\nab\nabcdefgh", {1, 1}, false, "abcdefgh\nab\nab|cdefgh"},
      {"up from first line", "ab|c\nabc", {-1}, false, "ab|c\nabc"},
      {"up from first line, extend", "ab|c\nabc", {-1}, true, "ab[|c\nabc"},
      {"down from last line", "abc\na|bc", {1}, false, "abc\na|bc"},
      {"into a wide character", "中文中文\nabc|d", {-1}, false, "中|文中文\nabcd"},
      {"across a tab", "\tx\nabcde|", {-1}, false, "\tx|\nabcde"},
      {"page down clamps", "a|b\ncd\nef", {10}, true, "a[b\ncd\ne|f"},
  };
  for (const auto& c : cases) {
    Buffer b = Make(c.before);
    for (const int64_t d : c.deltas) b.Vertical(d, c.extend);
    EXPECT_EQ(Show(b), c.after) << c.name;
  }
}

}  // namespace
}  // namespace tarvo::text
