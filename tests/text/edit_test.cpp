/*
 * Tests for how Buffer edits text and what it remembers. Replace folds line endings, refuses bad
 * input and enforces the byte limit. Delete removes whole clusters. Undo and redo bring back the
 * recorded cursor and anchor, and the history is capped by entry count and by bytes. Dirty
 * compares against the saved text, and the storage is checked for widening, chunk walks and memory
 * use. Each case builds its buffer from markup with Make and compares with Show: "|" is the
 * cursor, "[" an anchor before it and "]" an anchor after it.
 */
#include <gtest/gtest.h>

#include <string>

#include "text/markup.hpp"
#include "text/buffer.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::text {
namespace {

using testing::Doc;
using testing::Make;
using testing::Show;

// Only a CR LF inside the inserted text is folded: a lone CR stays, and so does a CR already in
// the buffer in front of an inserted LF. A refused text leaves the text, the selection and the
// history as they were. The cursor lands after the insert, counted in code points, so "中é😀" moves
// it by 3.
TEST(ReplaceTest, Table) {
  const struct {
    const char* name;
    const char* before;
    std::string text;
    bool ok;
    const char* after;
    // Undo entries expected after the one call: 0 when Replace refused or changed nothing.
    size_t entries;
  } cases[] = {
      {"CR LF becomes LF", "x|y", "a\r\nb", true, "xa\nb|y", 1},
      {"lone CR stays", "|", "\r", true, "\r|", 1},
      {"CR LF only inside the text", "a\r|b", "\n", true, "a\r\n|b", 1},
      {"NUL refused", "a[b|", std::string("x\0y", 3), false, "a[b|", 0},
      {"truncated UTF-8 refused", "a|b", "\xC3", false, "a|b", 0},
      {"surrogate refused", "a|b", "\xED\xA0\x80", false, "a|b", 0},
      {"empty text, no selection: no entry", "a|b", "", true, "a|b", 0},
      {"empty text deletes the selection", "a[bc|d", "", true, "a|d", 1},
      {"anchor after cursor", "a|bc]d", "X", true, "aX|d", 1},
      {"empty selection inserts", "a[|b", "X", true, "aX|b", 1},
      {"cursor moves by code points", "|", "中é😀", true, "中é😀|", 1},
  };
  // Each case starts from a fresh buffer, so entry counts are not carried over between cases.
  for (const auto& c : cases) {
    Buffer b = Make(c.before);
    EXPECT_EQ(b.Replace(c.text), c.ok) << c.name;
    EXPECT_EQ(Show(b), c.after) << c.name;
    EXPECT_EQ(b.UndoEntries(), c.entries) << c.name;
  }
}

// The limit is counted in UTF-8 bytes, 8388608. From 8388606, "é" (2 bytes) reaches it exactly and
// "中" (3) overshoots by one. Over a selected é, "😀" adds 4 - 2 = 2 and fits, while "😀a" adds 3 and
// is refused.
TEST(ReplaceTest, SizeLimitCountsUtf8Bytes) {
  // Three two-byte characters, then ASCII: 8388606 bytes.
  const Buffer base(Doc("ééé" + std::string(8388600, 'a')));
  const struct {
    const char* name;
    bool select_one;
    const char* text;
    bool ok;
  } cases[] = {
      {"to exactly 8388608", false, "é", true},
      {"to 8388609", false, "中", false},
      {"ASCII to the limit", false, "ab", true},
      {"ASCII past it", false, "abc", false},
      {"replacing a character counts its bytes", true, "😀", true},
      {"one byte too many", true, "😀a", false},
  };
  for (const auto& c : cases) {
    Buffer b = base;
    // Positions count code points, so 2 is after the second é, not after 2 bytes.
    b.Cursor = 2;
    if (c.select_one) b.Anchor = 1;  // an é
    EXPECT_EQ(b.Replace(c.text), c.ok) << c.name;
    EXPECT_EQ(b.Utf8Size(), c.ok ? Bytes(8388608) : Bytes(8388606)) << c.name;
    EXPECT_EQ(b.UndoEntries(), c.ok ? 1u : 0u) << c.name;
    // On success the cursor is the selection start plus the inserted code points, e.g. 1 + 1 for
    // "😀" over the é. On refusal it stays at 2.
    EXPECT_EQ(b.Cursor, c.ok ? 2 - (c.select_one ? 1 : 0) + unicode::CountCodePoints(c.text) : 2)
        << c.name;
  }
}

// With no selection Delete first selects one cluster in the chosen direction and then replaces it
// with nothing. At the ends of the text that cluster is empty, so no entry is recorded, but the
// anchor stays set at the cursor, shown as "[|". A CR LF counts as one cluster going forward, but
// backspace after it stops at the line start and takes only the LF.
TEST(DeleteTest, Table) {
  const struct {
    const char* name;
    const char* before;
    bool backward;
    const char* after;
    size_t entries;
  } cases[] = {
      {"backspace at 0", "|abc", true, "[|abc", 0},
      {"delete at end", "abc|", false, "abc[|", 0},
      {"backspace joins lines", "ab\n|cd", true, "ab|cd", 1},
      {"delete before CR LF takes both", "a|\r\nb", false, "a|b", 1},
      {"backspace after CR LF takes the LF", "a\r\n|b", true, "a\r|b", 1},
      {"combining accent", "ae\u0301|x", true, "a|x", 1},
      {"flag", "|\U0001F1EB\U0001F1F7x", false, "|x", 1},
      {"ZWJ sequence", "\U0001F468\u200D\U0001F469|", true, "|", 1},
      {"wide character", "中|文", true, "|文", 1},
      {"selection, backspace", "a[bc|d", true, "a|d", 1},
      {"selection, delete", "a|bc]d", false, "a|d", 1},
  };
  for (const auto& c : cases) {
    Buffer b = Make(c.before);
    b.Delete(c.backward);
    EXPECT_EQ(Show(b), c.after) << c.name;
    EXPECT_EQ(b.UndoEntries(), c.entries) << c.name;
  }
}

// Undo brings back the cursor and anchor stored when the change was recorded. For Delete that is
// the one-cluster selection it made, so backspace from "ab|c" comes back as "a|b]c", with the
// cursor at 1 and the anchor at 2.
TEST(UndoTest, RestoresSelectionOfTheRecordedState) {
  const struct {
    const char* name;
    const char* before;
    // Picks which edit the case makes; anything other than 2 goes to Delete, with 0 meaning
    // backward.
    int action;  // 0 backspace, 1 delete, 2 type x
    const char* changed;
    const char* undone;
  } cases[] = {
      {"backspace: cursor before, anchor after", "ab|c", 0, "a|c", "a|b]c"},
      {"delete: anchor before, cursor after", "a|bc", 1, "a|c", "a[b|c"},
      {"typing: the selection it replaced", "a[b|c", 2, "ax|c", "a[b|c"},
      {"typing: plain cursor", "ab|c", 2, "abx|c", "ab|c"},
  };
  for (const auto& c : cases) {
    Buffer b = Make(c.before);
    if (c.action == 2) {
      b.Replace("x");
    } else {
      b.Delete(c.action == 0);
    }
    EXPECT_EQ(Show(b), c.changed) << c.name;
    b.Undo();
    EXPECT_EQ(Show(b), c.undone) << c.name;
    b.Redo();
    EXPECT_EQ(Show(b), c.changed) << c.name;
  }
}

// Undo pushes the state it leaves, including a cursor moved after the edit, onto the redo stack.
// So Redo restores the cursor to 0 as it was at undo time, not to the cursor after typing "b". A
// new Replace then clears the redo stack, and the later Redo does nothing.
TEST(UndoTest, RedoRestoresCursorOfUndoTime) {
  Buffer b = Make("|");
  b.Replace("a");
  b.Replace("b");
  b.Cursor = 0;
  b.Undo();
  EXPECT_EQ(Show(b), "a|");
  b.Redo();
  EXPECT_EQ(Show(b), "|ab");
  b.Undo();
  b.Replace("c");
  EXPECT_FALSE(b.CanRedo());
  b.Redo();
  EXPECT_EQ(Show(b), "ac|");
}

// Undo and Redo on empty stacks leave the text and the selection as they were.
TEST(UndoTest, EmptyHistoriesDoNothing) {
  Buffer b = Make("a[b|c");
  b.Undo();
  b.Redo();
  EXPECT_EQ(Show(b), "a[b|c");
  EXPECT_EQ(b.HistoryBytes(), 0);
}

// Entry 501 pushes out the oldest, so undoing everything still leaves the first "x". All 500
// entries then sit on the redo stack, and the undo side holds no bytes.
TEST(UndoTest, KeepsAtMost500Entries) {
  Buffer b = Make("|");
  for (int i = 0; i < 501; ++i) ASSERT_TRUE(b.Replace("x"));
  EXPECT_EQ(b.UndoEntries(), 500u);
  while (b.CanUndo()) b.Undo();
  EXPECT_EQ(Show(b), "x|");
  EXPECT_EQ(b.HistoryBytes(), 0);
  EXPECT_EQ(b.RedoEntries(), 500u);
}

// Each entry costs 4 bytes per code point: 5000000 code points give 20000000. The second entry
// raises the total to 40000004, over the 33554432 budget, so the oldest entry is dropped. The
// newest is kept even when it alone is large.
TEST(UndoTest, ByteBudgetKeepsNewestEntry) {
  Buffer b(Doc(std::string(5000000, 'a')));
  ASSERT_TRUE(b.Replace("x"));
  EXPECT_EQ(b.UndoEntries(), 1u);
  EXPECT_EQ(b.HistoryBytes(), 20000000);
  ASSERT_TRUE(b.Replace("y"));
  EXPECT_EQ(b.UndoEntries(), 1u);
  EXPECT_EQ(b.HistoryBytes(), 20000004);
  b.Undo();
  EXPECT_EQ(b.Text(), "x" + std::string(5000000, 'a'));
  EXPECT_FALSE(b.CanUndo());
  EXPECT_EQ(b.HistoryBytes(), 0);
}

// Undo takes an entry's bytes off the count and Redo adds back the size of the state it
// re-records. Any number of undos followed by as many redos therefore leaves the count where it
// was. The text goes "hello world", then "hello worl", then the whole selection is replaced by
// "x".
TEST(UndoTest, UndoThenRedoKeepsHistoryBytes) {
  Buffer b = Make("hello|");
  b.Replace(" world");
  b.Delete(true);
  b.Anchor = 0;
  b.Replace("x");
  const int64_t bytes = b.HistoryBytes();
  for (int n = 1; n <= 3; ++n) {
    for (int i = 0; i < n; ++i) b.Undo();
    for (int i = 0; i < n; ++i) b.Redo();
    EXPECT_EQ(b.HistoryBytes(), bytes) << n;
  }
  EXPECT_EQ(b.Text(), "x");
}

// Dirty compares the text itself with the saved text, so typing a character and deleting it again
// is clean. Replacing "b" by "y" keeps the length but still counts as dirty.
TEST(DirtyTest, FollowsTheText) {
  Buffer b = Make("ab|c");
  EXPECT_FALSE(b.Dirty());
  b.Replace("x");
  EXPECT_TRUE(b.Dirty());
  b.Delete(true);
  EXPECT_FALSE(b.Dirty()) << "typed and deleted again";

  b.Anchor = 1;  // same length, other text
  b.Replace("y");
  EXPECT_TRUE(b.Dirty());
  b.Undo();
  EXPECT_FALSE(b.Dirty());
  b.Redo();
  EXPECT_TRUE(b.Dirty());

  // MarkSaved takes the saved content, here "ayc". Undo and Redo are then judged against it.
  b.MarkSaved(Doc(b.Text()));
  EXPECT_FALSE(b.Dirty());
  b.Undo();
  EXPECT_TRUE(b.Dirty()) << "undo past the save";
  b.Redo();
  EXPECT_FALSE(b.Dirty());

  b.MarkSaved(Doc("ayd"));
  EXPECT_TRUE(b.Dirty()) << "saved text differs in one character";
}

// An anchor of -1 means no selection. Length counts code points, and "ab\ncd" has one LF and so
// two lines.
TEST(BufferTest, NewBuffer) {
  Buffer b(Doc("ab\ncd"));
  EXPECT_EQ(b.Cursor, 0);
  EXPECT_EQ(b.Anchor, -1);
  EXPECT_EQ(b.Length(), 5);
  EXPECT_EQ(b.LineCount(), 2);
  EXPECT_FALSE(b.CanUndo());
  EXPECT_FALSE(b.Dirty());
}

// Each bad sequence becomes U+FFFD: the stray 0xFF gives one, and the truncated E4 B8 gives two.
// Because the text no longer matches the loaded content, the buffer starts dirty.
TEST(BufferTest, ContentThatIsNotUtf8IsRepairedAndModified) {
  Buffer b(
      Doc("a\xFF"
          "b\xE4\xB8"));
  EXPECT_EQ(b.Text(), "a\uFFFDb\uFFFD\uFFFD");
  EXPECT_TRUE(b.Dirty());
}

// The anchor is at 2 and the cursor at 4, in code points. Utf8 and Slice take half-open code point
// ranges. An end past the text is clamped, and an end before the start gives "". The size is 1 + 3
// + 1 + 4 + 1 = 10 bytes.
TEST(BufferTest, TextAccess) {
  Buffer b = Make("a中[\n😀|b");
  EXPECT_EQ(b.Selected(), "\n😀");
  EXPECT_EQ(b.Utf8(1, 4), "中\n😀");
  EXPECT_EQ(b.Slice(1, 4), U"中\n😀");
  EXPECT_EQ(b.Utf8(3, 99), "😀b");
  EXPECT_EQ(b.Utf8(3, 1), "");
  EXPECT_EQ(b.Utf8Size(), Bytes(10));
  EXPECT_EQ(b.At(3), U'😀');
}

// Hundreds of distinct characters one change at a time, then thousands of
// astral ones in one change: the text comes through undo and redo unchanged.
TEST(StorageTest, WideningKeepsTheText) {
  // "start\n" followed by 200 inserts of 2-byte characters, then one insert of 3000 astral code
  // points at position 3.
  Buffer b(Doc("start\n"));
  std::string expected = "start\n";
  b.Cursor = b.Length();
  // 200 distinct Latin and Greek letters, one change each: 1 -> 2 bytes.
  for (char32_t cp = 0x100; cp < 0x1C8; ++cp) {
    std::string s;
    unicode::AppendUtf8(s, cp);
    ASSERT_TRUE(b.Replace(s));
    expected += s;
  }
  // 3000 distinct astral code points in one change: 2 -> 4 bytes.
  std::string astral = "\n";
  // The inserted text begins with "\n", so after it "sta" is its own line, giving 3 lines in all.
  for (char32_t cp = 0x20000; cp < 0x20000 + 3000; ++cp) unicode::AppendUtf8(astral, cp);
  b.Cursor = 3;
  ASSERT_TRUE(b.Replace(astral));
  expected.insert(3, astral);
  EXPECT_EQ(b.Text(), expected);
  EXPECT_EQ(b.LineCount(), 3);
  // Find selects the match, with the anchor at its start. The astral run starts at 4, after the
  // inserted LF at 3, and U+20BB7 is 0xBB7 code points into it.
  EXPECT_TRUE(b.Find("\U00020BB7"));
  EXPECT_EQ(b.Anchor, 4 + 0xBB7);

  while (b.CanUndo()) b.Undo();
  EXPECT_EQ(b.Text(), "start\n");
  EXPECT_FALSE(b.Dirty());
  while (b.CanRedo()) b.Redo();
  EXPECT_EQ(b.Text(), expected);
}

// The walk the crash rescue writes with: every store width, the gap inside
// the text, and a stop the caller asks for.
TEST(StorageTest, ChunkWalkGivesTheTextAndStopsWhenAsked) {
  // Roughly 50 KB of ASCII lines, so the text spans several chunks whatever the store width is.
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "ascii line " + std::to_string(i) + "\n";
  Buffer b(Doc(text));
  b.Cursor = 7000;
  for (const std::string extra : {"é", "\u4E2D", "\U0001F600"}) {
    ASSERT_TRUE(b.Replace(extra));  // widens the store, gap at the cursor
    std::string walked;
    int chunks = 0;
    EXPECT_TRUE(b.ForEachUtf8Chunk([&](std::string_view chunk) {
      walked.append(chunk);
      ++chunks;
      return true;
    }));
    EXPECT_EQ(walked, b.Text());
    EXPECT_GT(chunks, 1);
    int calls = 0;
    // The callback says true on its first call and false on its second. The walk stops there and
    // returns false.
    EXPECT_FALSE(b.ForEachUtf8Chunk([&](std::string_view) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
  }
  // The three inserts add é, 中 and 😀: 2 + 3 + 4 bytes.
  EXPECT_EQ(b.Text().size(), text.size() + 2 + 3 + 4);
}

// 20000 lines of the form "line N é\n". The selection leaves 5 code points at each end of the
// text.
TEST(StorageTest, LargeDeleteAndRestore) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + " é\n";
  Buffer b(Doc(text));
  b.Anchor = 5;
  b.Cursor = b.Length() - 5;
  ASSERT_TRUE(b.Replace("中"));
  EXPECT_EQ(b.LineCount(), 2);
  // The last 5 code points hold 6 bytes, because é takes 2.
  EXPECT_EQ(b.Text(), text.substr(0, 5) + "中" + text.substr(text.size() - 6));  // "99 é\n"
  b.Undo();
  EXPECT_EQ(b.Text(), text);
  // 20000 LFs give 20001 line starts, the last being the empty line after the final LF.
  EXPECT_EQ(b.LineCount(), 20001);
  EXPECT_EQ(b.LineStart(19999), b.Length() - 13);  // "line 19999 é\n"
}

// The text is repeated until it reaches 1 MiB. Each line mixes mostly ASCII with a few 2-, 3- and
// 4-byte characters.
TEST(StorageTest, MostlyAsciiTextCostsAboutOneBytePerCodePoint) {
  std::string text;
  while (text.size() < (1 << 20)) text += "    return value; // naïve 中文 😀\n";
  Buffer b(Doc(text));
  const double per_code_point =
      static_cast<double>(b.MemoryBytes()) / static_cast<double>(b.Length().value());
  EXPECT_LT(per_code_point, 1.5);  // a byte of text plus the tree of leaves
}

}  // namespace
}  // namespace tarvo::text
