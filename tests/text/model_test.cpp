// Random edits, undos and redos checked step by step against a deliberately
// naive model: a std::u32string, full snapshot copies and walks from the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "text/buffer.hpp"
#include "text/markup.hpp"
#include "unicode/grapheme.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::text {

// Reads the Buffer's text_ store, so each random step can run the store's own invariant check.
struct BufferProbe {
  static const detail::Storage& Storage(const Buffer& b) { return b.text_; }
};

namespace {

// A reference Buffer: the text is a std::u32string indexed by code point, and an anchor of -1
// means no selection. Each undo or redo entry is a full snapshot, and line and column questions
// walk the text from its start.
struct Model {
  struct Snapshot {
    std::u32string text;
    int64_t cursor;
    int64_t anchor;
  };

  std::u32string text;
  int64_t cursor = 0;
  int64_t anchor = -1;
  // UTF-8 of the last saved content. Buffer's Dirty must equal utf8() != saved.
  std::string saved;
  std::vector<Snapshot> undo;
  std::vector<Snapshot> redo;
  // 4 bytes per code point of every undo snapshot, the same count Buffer::HistoryBytes reports.
  int64_t historyBytes = 0;

  explicit Model(std::string content)
      : text(unicode::DecodeUtf8(content)), saved(std::move(content)) {}

  int64_t size() const { return static_cast<int64_t>(text.size()); }
  std::string utf8() const { return unicode::EncodeUtf8(text); }
  Snapshot state() const { return {text, cursor, anchor}; }
  void restore(const Snapshot& s) {
    text = s.text;
    cursor = s.cursor;
    anchor = s.anchor;
  }

  std::pair<int64_t, int64_t> range() const {
    if (anchor < 0) return {cursor, cursor};
    return {std::min(cursor, anchor), std::max(cursor, anchor)};
  }

  // Records the state before a change and clears redo. It then drops the oldest entries while the
  // total passes 33554432 bytes or 500 entries, but it keeps at least one. Two snapshots of
  // 5000000 code points give 40000004 bytes, so the first is dropped and 20000004 remain.
  void checkpoint() {
    undo.push_back(state());
    historyBytes += 4 * size();
    redo.clear();
    while ((historyBytes > 33554432 || undo.size() > 500) && undo.size() >= 2) {
      historyBytes -= 4 * static_cast<int64_t>(undo.front().text.size());
      undo.erase(undo.begin());
    }
  }

  // Only a CR directly followed by LF within the input is dropped. All checks run before
  // checkpoint, so a refusal leaves text, selection, history and redo untouched.
  bool replace(std::string_view input) {
    const auto [start, end] = range();
    std::string t;
    for (size_t i = 0; i < input.size(); ++i) {
      if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') continue;
      t += input[i];
    }
    if (t.find('\0') != std::string::npos) return false;
    if (!unicode::IsValidUtf8(t)) return false;
    const int64_t removed = static_cast<int64_t>(
        unicode::EncodeUtf8(std::u32string_view(text).substr(start, end - start)).size());
    // The selected bytes count as removed, so replacing a 2-byte é with a 4-byte emoji adds only 2
    // toward kMaxDocumentBytes.
    if (static_cast<int64_t>(utf8().size() + t.size()) - removed > kMaxDocumentBytes) return false;
    // Inserting nothing over no selection succeeds without recording an entry, and the anchor
    // keeps its value.
    if (start == end && t.empty()) return true;
    checkpoint();
    const std::u32string inserted = unicode::DecodeUtf8(t);
    text = text.substr(0, start) + inserted + text.substr(end);
    // The cursor goes after the inserted code points and the selection ends.
    cursor = start + static_cast<int64_t>(inserted.size());
    anchor = -1;
    return true;
  }

  // Moves the current state onto redo and takes the restored entry's bytes off the count. Redo
  // below does the opposite, adding the size of the state it leaves.
  void doUndo() {
    if (undo.empty()) return;
    redo.push_back(state());
    historyBytes -= 4 * static_cast<int64_t>(undo.back().text.size());
    restore(undo.back());
    undo.pop_back();
  }

  void doRedo() {
    if (redo.empty()) return;
    undo.push_back(state());
    historyBytes += 4 * size();
    restore(redo.back());
    redo.pop_back();
  }

  // Back to the start of the line. At a line start it steps one code point, over the LF, or stays
  // at 0. Otherwise it steps over the line's last cluster before pos, so from "a\r\n|b" it gives
  // 2.
  int64_t prev(int64_t pos) const {
    int64_t start = pos;
    while (start > 0 && text[start - 1] != U'\n') --start;
    if (start == pos) return std::max<int64_t>(pos - 1, 0);
    const std::u32string_view line = std::u32string_view(text).substr(start, pos - start);
    return pos - static_cast<int64_t>(unicode::LastClusterLength(line));
  }

  // The first cluster of the rest of the text may span a CR LF, so "a|\r\nb" gives 3. At or past
  // the end it stays at the end.
  int64_t next(int64_t pos) const {
    if (pos >= size()) return size();
    return pos +
           static_cast<int64_t>(unicode::FirstClusterLength(std::u32string_view(text).substr(pos)));
  }

  // Without a selection, the anchor goes at the cursor and the cursor moves one cluster in the
  // chosen direction. Then nothing replaces the selection. At either end that selection is empty,
  // so nothing is recorded but the anchor stays.
  void del(bool backward) {
    const auto [start, end] = range();
    if (start == end) {
      anchor = cursor;
      cursor = backward ? prev(cursor) : next(cursor);
    }
    replace("");
  }

  // The line holding pos: from just after the previous LF to the next LF (excluded) or the end of
  // the text.
  std::pair<int64_t, int64_t> bounds(int64_t pos) const {
    int64_t start = pos;
    while (start > 0 && text[start - 1] != U'\n') --start;
    int64_t end = pos;
    while (end < size() && text[end] != U'\n') ++end;
    return {start, end};
  }

  // 0 plus the position after each LF, so a text ending in LF has an empty last line.
  std::vector<Pos> lineStarts() const {
    std::vector<Pos> starts{0};
    for (int64_t i = 0; i < size(); ++i) {
      if (text[i] == U'\n') starts.push_back(i + 1);
    }
    return starts;
  }

  std::pair<int64_t, int64_t> location() const { return locationAt(cursor); }

  // The line is the number of LFs before pos. The column is the code points since the last one.
  std::pair<int64_t, int64_t> locationAt(int64_t pos) const {
    int64_t line = 0;
    int64_t column = 0;
    for (int64_t i = 0; i < pos; ++i) {
      if (text[i] == U'\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    return {line, column};
  }

  int64_t visualColumn() const { return columnAt(cursor); }

  // Width of the line up to pos, with tabs measured from the line start.
  int64_t columnAt(int64_t pos) const {
    const int64_t start = bounds(pos).first;
    return unicode::TextWidth(std::u32string_view(text).substr(start, pos - start));
  }

  // The clusters of a line from the first that reaches past column `left`:
  // start, code points, column, width and the first 32 code points.
  std::vector<std::tuple<int64_t, int64_t, int64_t, int64_t, std::u32string>> clustersFrom(
      int64_t line, int64_t left) const {
    // The line is clamped, and widths are summed cluster by cluster with DisplayWidth given the
    // column so far. Output starts at the first cluster whose end passes left and then takes every
    // cluster. For "a\tb" with left 2, "a" (ending at 1) is skipped, the tab at column 1 with
    // width 3 is kept, and so is "b".
    const std::vector<Pos> starts = lineStarts();
    line = std::clamp<int64_t>(line, 0, static_cast<int64_t>(starts.size()) - 1);
    int64_t pos = starts[static_cast<size_t>(line)].value();
    const int64_t end = bounds(pos).second;
    int64_t sum = 0;
    std::vector<std::tuple<int64_t, int64_t, int64_t, int64_t, std::u32string>> out;
    while (pos < end) {
      const std::u32string_view rest = std::u32string_view(text).substr(pos, end - pos);
      const size_t len = unicode::FirstClusterLength(rest);
      const int64_t width = unicode::DisplayWidth(rest.substr(0, len), sum);
      if (sum + width > left || !out.empty()) {
        // The head keeps at most 32 code points, as the Cluster's head compared in RunModel does.
        out.emplace_back(pos, len, sum, width,
                         std::u32string(rest.substr(0, std::min<size_t>(len, 32))));
      }
      pos += static_cast<int64_t>(len);
      sum += width;
    }
    return out;
  }

  // The start of the first cluster whose end passes column, else the line end. A negative column
  // gives the line start, and the line is clamped.
  int64_t atColumn(int64_t line, int64_t column) const {
    const std::vector<Pos> starts = lineStarts();
    line = std::clamp<int64_t>(line, 0, static_cast<int64_t>(starts.size()) - 1);
    int64_t pos = starts[static_cast<size_t>(line)].value();
    const int64_t end = bounds(pos).second;
    int64_t sum = 0;
    while (pos < end) {
      const std::u32string_view rest = std::u32string_view(text).substr(pos, end - pos);
      const size_t len = unicode::FirstClusterLength(rest);
      const int64_t width = unicode::DisplayWidth(rest.substr(0, len), sum);
      if (sum + width > column) return pos;
      pos += static_cast<int64_t>(len);
      sum += width;
    }
    return end;
  }

  // An extend keeps an existing anchor or starts one at the old cursor. A plain move clears it.
  // The position is clamped to 0..size().
  void move(int64_t pos, bool extend) {
    if (extend && anchor < 0) anchor = cursor;
    if (!extend) anchor = -1;
    cursor = std::clamp<int64_t>(pos, 0, size());
  }

  // No goal column: each call starts from the current visual column, and atColumn clamps the
  // target line.
  void vertical(int64_t delta, bool extend) {
    const int64_t column = visualColumn();
    move(atColumn(location().first + delta, column), extend);
  }

  // Searches the UTF-8 from the cursor to the end first, then the whole text from 0. The byte
  // offset of the match is turned back into code points. The match is selected with the anchor at
  // its start.
  bool find(const std::string& query) {
    if (query.empty()) return false;
    const std::string all = utf8();
    int64_t base = cursor;
    std::string searched = unicode::EncodeUtf8(std::u32string_view(text).substr(base));
    size_t at = searched.find(query);
    if (at == std::string::npos) {
      searched = all;
      base = 0;
      at = searched.find(query);
    }
    if (at == std::string::npos) return false;
    anchor = base + unicode::CountCodePoints(std::string_view(searched).substr(0, at));
    cursor = anchor + unicode::CountCodePoints(query);
    return true;
  }

  // Non-overlapping matches, left to right, in the UTF-8. The whole text is rebuilt and put in as
  // one change over the full selection, so there is one undo entry. Success leaves the cursor at
  // the end of the new text. It returns 0 when nothing matched, when the result would pass
  // kMaxDocumentBytes, or when replace refuses it.
  int64_t replaceAll(const std::string& old_text, const std::string& new_text) {
    if (old_text.empty()) return 0;
    const std::string all = utf8();
    std::string built;
    int64_t count = 0;
    size_t done = 0;
    for (size_t at = all.find(old_text); at != std::string::npos;
         at = all.find(old_text, at + old_text.size())) {
      built += all.substr(done, at - done) + new_text;
      done = at + old_text.size();
      ++count;
    }
    if (count == 0) return 0;
    built += all.substr(done);
    if (static_cast<int64_t>(built.size()) > kMaxDocumentBytes) return 0;
    const int64_t old_cursor = cursor;
    const int64_t old_anchor = anchor;
    anchor = 0;
    cursor = size();
    if (replace(built)) return count;
    cursor = old_cursor;  // a refusal changes nothing
    anchor = old_anchor;
    return 0;
  }

  // With no selection, indenting inserts four spaces at the cursor. Otherwise each line from the
  // start's line to the end's line gains four spaces, or loses a leading tab or up to four leading
  // spaces. The span is replaced in one change and then selected from the first line's start to
  // after the new text.
  void indent(bool unindent) {
    auto [start, end] = range();
    if (start == end && !unindent) {
      replace("    ");
      return;
    }
    const int64_t line_start = bounds(start).first;
    // A selection ending just after an LF leaves out the line that follows. "[ab\n|cd" indents
    // only "ab", giving "    ab\ncd" with 0..6 selected.
    if (end > start && text[end - 1] == U'\n') --end;
    const int64_t line_end = bounds(end).second;
    std::vector<std::u32string> lines{U""};
    for (int64_t i = line_start; i < line_end; ++i) {
      if (text[i] == U'\n') {
        lines.emplace_back();
      } else {
        lines.back() += text[i];
      }
    }
    std::u32string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::u32string line = lines[i];
      if (!unindent) {
        line = U"    " + line;
      } else if (!line.empty() && line[0] == U'\t') {
        line.erase(0, 1);
      } else {
        size_t n = 0;
        while (n < 4 && n < line.size() && line[n] == U' ') ++n;
        line.erase(0, n);
      }
      if (i) joined += U'\n';
      joined += line;
    }
    anchor = line_start;
    cursor = line_end;
    replace(unicode::EncodeUtf8(joined));
    // replace clears the anchor, so it is set again to keep the changed lines selected.
    anchor = line_start;
  }
};

// Tokens that stress clusters, line breaks and the store's palettes.
std::string Token(std::mt19937& rng) {
  static const char* const kTokens[] = {
      "a",      "b",          " ",      "\n",     "\r",         "\r\n",         "\t",
      "\u00E9", "e",          "\u0301", "\u4E2D", "\U0001F600", "\U0001F1EB",   "\U0001F1F7",
      "\u200D", "\U0001F468", "ab",     "    ",   "x\n",        "\u0915\u094D",
  };
  // 3 picks in 100 give one of 400 code points: 300 from U+0100 up, and 100 above U+1F300.
  const uint32_t pick = rng() % 100;
  if (pick < 3) {
    // One of many distinct characters: makes the store outgrow its palette.
    std::string s;
    const uint32_t which = rng() % 400;
    unicode::AppendUtf8(s, which < 300 ? 0x100 + which : 0x1F300 + which);
    return s;
  }
  return kTokens[rng() % (sizeof kTokens / sizeof kTokens[0])];
}

// Tokens for long lines: rare line breaks, and the clusters whose rules look
// back (marks, joiners, flags, conjuncts, Hangul, prepended marks) in runs
// longer than a small leaf.
std::string LongLineToken(std::mt19937& rng) {
  static const char* const kTokens[] = {
      "a",
      "xyz ",
      "\t",
      "\t\t",
      "\u4E2D\u6587",
      "\u0301",
      "e\u0301\u0301",
      "\u200D",
      "\U0001F468\u200D\U0001F469",
      "\U0001F1EB\U0001F1F7",
      "\U0001F1EB",
      "\u2764\uFE0F",
      "\u263A",
      "\U0001F44D\U0001F3FB",
      "\u0600",
      "\u0915\u094D\u0937",
      "\u1100\u1161\u11A8",
      "\uAC00",
      "\u0E01\u0E33",
      "\r",
      "\r\n",
      "\x1b",
      "\u200B",
      "\uFF76\uFF9E",
      "\U0001F600",
      "\U0001F3F4",
      "\U000E0067",
      "\U000E007F",
      "\u034F",
      "\uFE0F",
  };
  // 2 in 100 give an LF and 3 in 100 give a run. The rest give a token, so lines get long.
  const uint32_t pick = rng() % 100;
  if (pick < 2) return "\n";
  if (pick < 5) {
    // A run of one joining code point, longer than the smallest leaves and
    // than the head of a cluster the walk hands over.
    static const char* const kRuns[] = {"\u0301", "\u200D", "\U0001F1EB",
                                        "\t",     "\u094D", "\U000E0041"};
    std::string run;
    const char* unit = kRuns[rng() % std::size(kRuns)];
    // 5 to 64 copies of the unit.
    for (int i = 0, n = 5 + static_cast<int>(rng() % 60); i < n; ++i) run += unit;
    return run;
  }
  return kTokens[rng() % std::size(kTokens)];
}

using TokenFn = std::string (*)(std::mt19937&);

// Up to max_tokens tokens. One time in 50 a NUL is appended and one time in 50 a 0xFF byte, inputs
// that Replace must refuse on both sides.
std::string RandomText(std::mt19937& rng, int max_tokens, TokenFn token = Token) {
  std::string s;
  const int n = static_cast<int>(rng() % static_cast<uint32_t>(max_tokens + 1));
  for (int i = 0; i < n; ++i) s += token(rng);
  const uint32_t flaw = rng() % 50;
  if (flaw == 0) s += '\0';
  if (flaw == 1) s += '\xFF';
  return s;
}

// The text as the allocation-free chunk walk gives it.
std::string Chunked(const Buffer& b) {
  std::string out;
  EXPECT_TRUE(b.ForEachUtf8Chunk([&](std::string_view chunk) {
    out.append(chunk);
    return true;
  }));
  return out;
}

// Leaves of a few bytes put every leaf boundary within reach of short texts.
void RunModel(uint32_t seed, const std::string& content, int steps, int paste_tokens = 150,
              TokenFn token = Token, size_t leaf_bytes = detail::Storage::kLeafBytes) {
  // One generator chooses both the operations and their arguments, so a seed replays a failing run
  // step by step.
  std::mt19937 rng(seed);
  Buffer b(testing::Doc(content), leaf_bytes);
  Model m(content);
  // A position from 0 to length inclusive.
  auto pos = [&](int64_t length) {
    return static_cast<int64_t>(rng() % static_cast<uint32_t>(length + 1));
  };

  for (int step = 0; step < steps; ++step) {
    // Out of 100: replace 30, backspace 10, delete 7, undo 12, redo 8, set cursor 10, save 3, find
    // 4, replace all 2, indent 6, move 4, vertical 4.
    const uint32_t op = rng() % 100;
    std::string what;
    const std::u32string before = m.text;
    const uint64_t serial = b.LastEdit().serial;
    if (op < 30) {
      // One replace in 20 is a paste of up to paste_tokens tokens; the others have up to 5.
      const std::string t = RandomText(rng, rng() % 20 == 0 ? paste_tokens : 5, token);
      what = "replace";
      ASSERT_EQ(b.Replace(t), m.replace(t)) << step;
    } else if (op < 40) {
      what = "backspace";
      b.Delete(true);
      m.del(true);
    } else if (op < 47) {
      what = "delete";
      b.Delete(false);
      m.del(false);
    } else if (op < 59) {
      what = "undo";
      b.Undo();
      m.doUndo();
    } else if (op < 67) {
      what = "redo";
      b.Redo();
      m.doRedo();
    } else if (op < 77) {
      what = "set cursor";
      // Positions are set directly, not through Move, so the anchor may equal the cursor or lie on
      // either side of it.
      m.cursor = pos(m.size());
      m.anchor = rng() % 3 == 0 ? -1 : pos(m.size());
      b.Cursor = m.cursor;
      b.Anchor = m.anchor;
    } else if (op < 80) {
      what = "save";
      m.saved = m.utf8();
      b.MarkSaved(testing::Doc(m.saved));
    } else if (op < 84) {
      what = "find";
      // One or two tokens. A third of the time, on texts longer than 2, the query is instead 1 or
      // 2 code points cut from the text itself.
      std::string q = rng() % 4 ? token(rng) : token(rng) + token(rng);
      if (rng() % 3 == 0 && m.size() > 2) {
        const int64_t at = pos(m.size() - 2);
        q = unicode::EncodeUtf8(std::u32string_view(m.text).substr(at, 1 + rng() % 2));
      }
      ASSERT_EQ(b.Find(q), m.find(q)) << step;
    } else if (op < 86) {
      what = "replace all";
      const std::string old_text = token(rng);
      const std::string new_text = RandomText(rng, 3, token);
      ASSERT_EQ(b.ReplaceAll(old_text, new_text), m.replaceAll(old_text, new_text)) << step;
    } else if (op < 92) {
      what = "indent";
      const bool unindent = rng() % 2;
      b.Indent(unindent);
      m.indent(unindent);
    } else if (op < 96) {
      what = "move";
      const int64_t p = pos(m.size());
      const bool extend = rng() % 2;
      b.Move(p, extend);
      m.move(p, extend);
    } else {
      what = "vertical";
      const int64_t delta = static_cast<int64_t>(rng() % 7) - 3;
      const bool extend = rng() % 2;
      b.Vertical(delta, extend);
      m.vertical(delta, extend);
    }

    SCOPED_TRACE("step " + std::to_string(step) + " after " + what);
    // The store's own checks run after every step, before any comparison with the model.
    ASSERT_TRUE(BufferProbe::Storage(b).checkInvariants());
    ASSERT_EQ(b.Text(), m.utf8());
    // A change of the text is numbered; one change says what it replaced.
    const Buffer::Edit edit = b.LastEdit();
    if (m.text != before) {
      ASSERT_NE(edit.serial, serial);
    }
    // When exactly one change was numbered, it must be a single splice, not the whole text. It
    // keeps the prefix before from and the suffix after the removed run, e.g. "abc" to "axc" with
    // from 1, removed 1 and inserted 1.
    if (edit.serial == serial + 1) {
      ASSERT_FALSE(edit.whole);
      const auto from = static_cast<size_t>(edit.from.value());
      ASSERT_EQ(before.size() - edit.removed.value() + edit.inserted.value(), m.text.size());
      ASSERT_EQ(before.substr(0, from), m.text.substr(0, from));
      ASSERT_EQ(before.substr(from + edit.removed.value()),
                m.text.substr(from + edit.inserted.value()));
    }
    ASSERT_EQ(Chunked(b), m.utf8());
    ASSERT_EQ(b.Length(), m.size());
    ASSERT_EQ(b.Utf8Size(), static_cast<int64_t>(m.utf8().size()));
    ASSERT_EQ(b.Cursor, m.cursor);
    ASSERT_EQ(b.Anchor, m.anchor);
    ASSERT_EQ(b.Dirty(), m.utf8() != m.saved);
    ASSERT_EQ(b.HistoryBytes(), m.historyBytes);
    ASSERT_EQ(b.UndoEntries(), m.undo.size());
    ASSERT_EQ(b.RedoEntries(), m.redo.size());
    ASSERT_EQ(b.LineStarts(), m.lineStarts());
    ASSERT_EQ(b.Location(), (std::pair<Line, Pos>(m.location().first, m.location().second)));
    ASSERT_EQ(b.VisualColumn(), m.visualColumn());
    // Three random positions per step. Prev, Next and Bounds are checked there, and AtColumn for
    // lines -1 to 6 and columns -1 to 10, plus a column up to twice the length. The cursor is
    // moved there for a moment to check VisualColumn and Location away from the edit, then put
    // back.
    for (int probe = 0; probe < 3; ++probe) {
      const int64_t p = pos(m.size());
      ASSERT_EQ(b.Prev(p), m.prev(p)) << p;
      ASSERT_EQ(b.Next(p), m.next(p)) << p;
      ASSERT_EQ(b.Bounds(p), (std::pair<Pos, Pos>(m.bounds(p).first, m.bounds(p).second))) << p;
      const int64_t line = static_cast<int64_t>(rng() % 8) - 1;
      const int64_t column = static_cast<int64_t>(rng() % 12) - 1;
      ASSERT_EQ(b.AtColumn(line, column), m.atColumn(line, column)) << line << ":" << column;
      // Far along a long line, and at positions other than the cursor.
      const int64_t far = static_cast<int64_t>(rng() % static_cast<uint32_t>(m.size() * 2 + 1));
      ASSERT_EQ(b.AtColumn(line, far), m.atColumn(line, far)) << line << ":" << far;
      const Pos cursor = b.Cursor;
      b.Cursor = p;
      ASSERT_EQ(b.VisualColumn(), m.columnAt(p)) << p;
      ASSERT_EQ(b.Location(), (std::pair<Line, Pos>(m.locationAt(p).first, m.locationAt(p).second)))
          << p;
      b.Cursor = cursor;
    }
    const int64_t line = static_cast<int64_t>(rng() % 4);
    const int64_t left = static_cast<int64_t>(rng() % static_cast<uint32_t>(m.size() + 2));
    std::vector<std::tuple<int64_t, int64_t, int64_t, int64_t, std::u32string>> walked;
    const Column end = b.ForEachClusterFrom(line, left, [&](const Cluster& c) {
      walked.emplace_back(c.start.value(), c.length.value(), c.column.value(), c.width.value(),
                          std::u32string(c.head));
      return true;
    });
    ASSERT_EQ(walked, m.clustersFrom(line, left)) << line << ":" << left;
    const std::vector<Pos> starts = m.lineStarts();
    const Pos start = starts[std::min<size_t>(static_cast<size_t>(line), starts.size() - 1)];
    // The walk's return is the whole line's width even when it starts past some clusters.
    ASSERT_EQ(end, m.columnAt(m.bounds(start.value()).second)) << "the line's width";
  }
}

TEST(ModelTest, RandomEditsFromEmpty) {
  RunModel(1, "", 3000);
}

// CR LF, a tab, é, CJK, an emoji, an empty line and no final LF.
TEST(ModelTest, RandomEditsFromMixedText) {
  RunModel(7, "first line\r\nsecond\tline \u00E9\n\u4E2D\u6587 \U0001F600\n\nlast", 3000);
}

// Large pastes into a longer text: the store and the line index outgrow
// their spare room and move their gaps far.
TEST(ModelTest, RandomEditsWithLargePastes) {
  // 300 random lines. NULs are removed and the rest passes through unicode::Sanitize, so no
  // invalid bytes reach the starting text, which Buffer would repair and then mark dirty.
  std::mt19937 rng(3);
  std::string content;
  for (int line = 0; line < 300; ++line) content += RandomText(rng, 8) + "\n";
  content.erase(std::remove(content.begin(), content.end(), '\0'), content.end());
  content = unicode::Sanitize(content);
  // 600 steps, with pastes of up to 1500 tokens.
  RunModel(11, content, 600, 1500);
}

TEST(ModelTest, LongLinesInSmallLeaves) {
  // Each leaf size gets its own seed, derived from the size, for both the content and the run. The
  // content is cut at its first NUL.
  for (const size_t leaf : {4, 7, 16, 64}) {
    SCOPED_TRACE("leaves of " + std::to_string(leaf) + " bytes");
    std::mt19937 rng(static_cast<uint32_t>(leaf));
    const std::string content = RandomText(rng, 200, LongLineToken);
    RunModel(static_cast<uint32_t>(leaf) * 13,
             unicode::Sanitize(content.substr(0, content.find('\0'))), 1500, 60, LongLineToken,
             leaf);
  }
}

// Ordinary lines in 9-byte leaves, so line breaks fall near leaf boundaries.
TEST(ModelTest, ShortLinesInSmallLeaves) {
  RunModel(23, "first line\r\nsecond\tline \u00E9\n\u4E2D\u6587 \U0001F600\n\nlast", 2000, 150,
           Token, 9);
}

}  // namespace
}  // namespace tarvo::text
