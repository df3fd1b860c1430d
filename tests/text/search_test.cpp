/*
 * Table and scenario tests for a buffer's Find, ReplaceAll and Indent commands. The tests are
 * written as markup that Make parses and Show prints, with "|" marking the cursor and "[" or "]"
 * marking the anchor. Each case builds a fresh buffer, runs its commands, and compares the printed
 * text and selection. Undo-entry counts show which commands record history: Find records none, and
 * ReplaceAll or Indent records at most one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/markup.hpp"
#include "text/buffer.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::text {
namespace {

using testing::Doc;
using testing::Make;
using testing::Show;

TEST(FindTest, Table) {
  const struct {
    const char* name;
    const char* before;
    std::string query;
    std::vector<const char*> after;  // after each successive Find; nullptr: false, unchanged
  } cases[] = {
      {"successive and wrapping", "|abc abc", "abc", {"[abc| abc", "abc [abc|", "[abc| abc"}},
      {"overlap skipped", "|aaa", "aa", {"[aa|a", "[aa|a"}},
      {"case-sensitive", "|abc", "B", {nullptr}},
      {"only before the cursor", "abc x|", "abc", {"[abc| x"}},
      {"empty query", "a[b|c", "", {nullptr}},
      {"match at the cursor", "ab|cd", "cd", {"ab[cd|"}},
      {"from the cursor end of the selection", "x|ab]ab", "ab", {"x[ab|ab", "xab[ab|"}},
      {"wrapped match runs past the cursor", "aba|b", "bab", {"a[bab|"}},
      {"multi-byte", "中文|中文", "中", {"中文[中|文", "[中|文中文"}},
      {"character absent from the text", "|abc", "😀", {nullptr}},
      {"CR LF is matched as it is", "a\r\nb|", "\r\n", {"a[\r\n|b"}},
      {"accent forms differ", "|e\u0301", "\u00E9", {nullptr}},
      {"query not UTF-8", "|\u00E9", "\xA9", {nullptr}},
  };
  for (const auto& c : cases) {
    Buffer b = Make(c.before);
    std::string expected = c.before;
    // Each Find starts from where the previous one left off; a nullptr step expects false with
    // nothing moved, so expected keeps the last state.
    for (const char* after : c.after) {
      EXPECT_EQ(b.Find(c.query), after != nullptr) << c.name;
      if (after) expected = after;
      EXPECT_EQ(Show(b), expected) << c.name;
    }
    EXPECT_EQ(b.UndoEntries(), 0u) << c.name;
  }
}

TEST(FindTest, MatchAcrossEditPoint) {
  // Edits leave the store split where they happened; matches across that
  // point must still be found.
  Buffer b = Make("xxabxcdxx|");
  // Cursor and Anchor are code-point positions set directly; Anchor -1 means no selection.
  b.Cursor = 4;
  // Per its comment, this removes the x after the cursor, so "ab" and "cd" now meet at the edit
  // point.
  b.Delete(false);  // "xxab|cdxx"
  b.Cursor = 0;
  EXPECT_TRUE(b.Find("abcd"));
  EXPECT_EQ(Show(b), "xx[abcd|xx");
  b.Cursor = 3;
  b.Anchor = -1;
  // With no selection, Replace inserts at the cursor, so the query now spans a second edit point.
  b.Replace("中");  // "xxa中|bcdxx"
  b.Cursor = 0;
  EXPECT_TRUE(b.Find("a中b"));
  EXPECT_EQ(Show(b), "xx[a中b|cdxx");
}

TEST(FindTest, MatchesWholeCodePointsOnly) {
  // Enough distinct CJK for two bytes per code point; the stored bytes of
  // 中文 (4E2D 6587) hold those of 蝎 (874E) across the two.
  std::string text = "中文 ";
  // Appends the 100 code points U+4E00 through U+4E63.
  for (char32_t cp = 0x4E00; cp < 0x4E64; ++cp) unicode::AppendUtf8(text, cp);
  Buffer b(Doc(text));
  EXPECT_FALSE(b.Find("蝎"));
  EXPECT_TRUE(b.Find("文"));
  // Anchor counts code points, so the match of 文, which follows 中, starts at 1.
  EXPECT_EQ(b.Anchor, 1);
}

TEST(ReplaceAllTest, Table) {
  const struct {
    const char* name;
    const char* before;
    std::string old_text;
    std::string new_text;
    int64_t count;
    const char* after;
  } cases[] = {
      {"grows", "|aaa", "a", "bb", 3, "bbbbbb|"},
      {"empty old", "a|bc", "", "x", 0, "a|bc"},
      {"no occurrence", "a|bc", "z", "x", 0, "a|bc"},
      {"no overlap", "|aaaaa", "aa", "b", 2, "bba|"},
      {"delete", "|a b a", "a", "", 2, " b |"},
      {"multi-byte", "|中a中", "中", "文文", 2, "文文a文文|"},
      {"CR LF of the whole text joined", "|a\r\nb\r\nc x", "x", "y", 1, "a\nb\nc y|"},
      {"new with CR LF", "|x", "x", "1\r\n2", 1, "1\n2|"},
      {"new with NUL refused", "|ab", "a", std::string("\0", 1), 0, "|ab"},
      {"old not UTF-8", "|\u00E9", "\xA9", "x", 0, "|\u00E9"},
  };
  for (const auto& c : cases) {
    Buffer b = Make(c.before);
    EXPECT_EQ(b.ReplaceAll(c.old_text, c.new_text), c.count) << c.name;
    EXPECT_EQ(Show(b), c.after) << c.name;
    // Any number of replacements forms one undo step; the cursor ends at the end of the text, as
    // "no overlap" shows by leaving "bba|".
    EXPECT_EQ(b.UndoEntries(), c.count ? 1u : 0u) << c.name;
  }
}

TEST(ReplaceAllTest, UndoSelectsTheOldText) {
  Buffer b = Make("a|aa");
  ASSERT_EQ(b.ReplaceAll("a", "bb"), 3);
  b.Undo();
  // Undo restores the old text and selects all of it, from 0 to 3.
  EXPECT_EQ(Show(b), "[aaa|");
}

TEST(ReplaceAllTest, SizeCheckedFirst) {
  // The text holds 8388608 bytes: replacing y by yy would add one byte and is refused outright,
  // while an equal-length replacement still succeeds.
  Buffer b(Doc(std::string(8388607, 'x') + "y"));
  EXPECT_EQ(b.ReplaceAll("y", "yy"), 0);
  EXPECT_EQ(b.UndoEntries(), 0u);
  EXPECT_EQ(b.Utf8Size(), Bytes(8388608));
  EXPECT_EQ(b.ReplaceAll("y", "z"), 1);
  EXPECT_EQ(b.At(8388607), U'z');
}

TEST(IndentTest, Table) {
  const struct {
    const char* name;
    const char* before;
    bool unindent;
    const char* after;
    size_t entries;
  } cases[] = {
      {"tab inserts four spaces", "ab|c", false, "ab    |c", 1},
      {"tab replaces an empty selection", "ab[|c", false, "ab    |c", 1},
      {"selection in one line", "a[b|c", false, "[    abc|", 1},
      {"middle to middle", "l0\nl[1\nl2\nl|3\nl4", false, "l0\n[    l1\n    l2\n    l3|\nl4", 1},
      {"ends at a line start", "l0\n[l1\nl2\n|l3", false, "l0\n[    l1\n    l2|\nl3", 1},
      {"empty lines too", "[a\n\nb|", false, "[    a\n    \n    b|", 1},
      {"unindent tab", "\t|a", true, "[a|", 1},
      {"unindent five spaces", "     a|", true, "[ a|", 1},
      {"unindent unchanged line", "a|", true, "[a|", 1},
      {"unindent empty line", "x\n|\ny", true, "x\n[|\ny", 0},
      {"space then tab", " \ta|", true, "[\ta|", 1},
      {"unindent block", "[\ta\n      b\nc|", true, "[a\n  b\nc|", 1},
      {"CR of all but the last line lost", "[a\r\nb\r|\nc", false, "[    a\n    b\r|\nc", 1},
  };
  for (const auto& c : cases) {
    Buffer b = Make(c.before);
    // An empty selection counts as none, so four spaces are inserted at the cursor. Otherwise
    // every touched line is indented and then selected whole, except a line the selection only
    // reaches at its start. Unindent removes one tab or up to four spaces.
    b.Indent(c.unindent);
    EXPECT_EQ(Show(b), c.after) << c.name;
    // An unindent that changes nothing still records an entry, except on an empty line.
    EXPECT_EQ(b.UndoEntries(), c.entries) << c.name;
  }
}

TEST(IndentTest, UndoSelectsTheOldLines) {
  Buffer b = Make("l0\nl[1\nl2|");
  b.Indent(false);
  b.Undo();
  EXPECT_EQ(Show(b), "l0\n[l1\nl2|");
  // The restored lines have no indent, so unindenting them leaves the text and selection as they
  // are.
  b.Indent(true);
  EXPECT_EQ(Show(b), "l0\n[l1\nl2|");
  b.Undo();
  EXPECT_EQ(Show(b), "l0\n[l1\nl2|");
}

TEST(IndentTest, RefusedBlockStaysSelected) {
  Buffer b(Doc(std::string(8388606, 'a') + "\nb"));
  b.Cursor = 1;
  b.Indent(false);  // four spaces at the cursor: too large
  EXPECT_EQ(b.Cursor, 1);
  EXPECT_EQ(b.Anchor, -1);
  // The refused block indent still widens the selection to the whole first line, which ends at
  // 8388606, and leaves the buffer clean.
  b.Anchor = 0;
  b.Indent(false);
  EXPECT_EQ(b.Anchor, 0);
  EXPECT_EQ(b.Cursor, 8388606);
  EXPECT_EQ(b.UndoEntries(), 0u);
  EXPECT_FALSE(b.Dirty());
}

}  // namespace
}  // namespace tarvo::text
