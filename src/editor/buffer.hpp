#pragma once

#include <cassert>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/units.hpp"
#include "document/document.hpp"
#include "unicode/grapheme.hpp"

namespace tarvo::editor {

// Display columns that text takes when it starts at column 0: grapheme
// clusters, TAB to the next multiple of 4, every other cluster at least 1.
Column Width(std::u32string_view text);
Column Width(std::string_view utf8);

namespace detail {

// Valid UTF-8 for any bytes: each byte that does not start a valid sequence
// becomes U+FFFD.
std::string Sanitize(std::string_view bytes);

// Code points in valid UTF-8, eight bytes at a time.
int64_t CountCodePoints(std::string_view valid_utf8);

// The code points of the text in a gap buffer, 1, 2 or 4 bytes each. Narrow
// forms keep a small palette for the code points they cannot hold directly
// (128 codes for 1 byte, the 2048 surrogate codes for 2 bytes), so that a
// mostly-ASCII file costs about one byte per code point.
class TextStore {
 public:
  // A query in the store's own coding; impossible when it holds a code point
  // the text does not contain.
  struct Needle {
    std::vector<uint8_t> bytes;
    size_t length = 0;
    bool possible = true;
  };

  TextStore() = default;
  explicit TextStore(std::string_view valid_utf8);

  size_t size() const { return cap_ - (gap1_ - gap0_); }
  int64_t utf8Size() const { return utf8Size_; }
  int width() const { return width_; }
  size_t memoryBytes() const;

  char32_t at(size_t i) const {
    assert(i < size());
    return decode(load(i < gap0_ ? i : i + (gap1_ - gap0_)));
  }
  int64_t utf8Bytes(size_t from, size_t to) const;
  void appendUtf8(std::string& out, size_t from, size_t to) const;
  bool equalsUtf8(size_t from, size_t to, std::string_view other) const;

  // Replaces count code points at `at` with valid UTF-8 of cps code points.
  void replace(size_t at, size_t count, std::string_view valid_utf8, size_t cps);

  Needle needle(std::u32string_view query) const;
  // First start s >= from of the needle with s + its length <= limit.
  std::optional<size_t> find(const Needle& needle, size_t from, size_t limit) const;

 private:
  uint32_t load(size_t slot) const;
  void store(size_t slot, uint32_t code);
  char32_t decode(uint32_t code) const;
  bool encode(char32_t cp, uint32_t& code);
  bool lookup(char32_t cp, uint32_t& code) const;
  bool fits(std::string_view valid_utf8);
  void recode(std::string_view extra_utf8);
  void moveGap(size_t at);
  void reserveGap(size_t n);
  void reallocate(size_t cap);
  template <class F>
  bool forEachChunk(size_t from, size_t to, F&& f) const;

  std::vector<uint8_t> data_;  // cap_ slots of width_ bytes
  size_t cap_ = 0;
  size_t gap0_ = 0;
  size_t gap1_ = 0;
  int width_ = 1;
  std::vector<char32_t> palette_;                     // code - first palette code -> code point
  std::vector<std::pair<char32_t, uint32_t>> codes_;  // open-addressed: code point -> code
  int64_t utf8Size_ = 0;
};

// Line starts, in code points and in UTF-8 bytes, in a gap array: entries
// before the gap hold offsets from the start of the text, entries after it
// offsets from the end, so an edit only touches the entries between the old
// and the new gap.
class LineIndex {
 public:
  void build(std::string_view valid_utf8);
  size_t count() const { return v_.size() - (g1_ - g0_); }
  int64_t start(size_t line, int64_t length) const {
    return line < g0_ ? v_[line].cp : length - v_[line + (g1_ - g0_)].cp;
  }
  int64_t byteStart(size_t line, int64_t bytes) const {
    return line < g0_ ? v_[line].byte : bytes - v_[line + (g1_ - g0_)].byte;
  }
  size_t lineOf(int64_t pos, int64_t length) const;
  // The code points [from, to) of a text of old_length code points and
  // old_bytes bytes, from lying at byte from_byte, become inserted.
  void replace(int64_t from, int64_t to, int64_t from_byte, int64_t old_length, int64_t old_bytes,
               std::string_view inserted);
  size_t memoryBytes() const { return v_.capacity() * sizeof(Start); }

 private:
  struct Start {
    uint32_t cp;
    uint32_t byte;
  };
  void moveGap(size_t at, int64_t length, int64_t bytes);
  void push(Start start);

  std::vector<Start> v_;
  size_t g0_ = 0;
  size_t g1_ = 0;
  mutable size_t hint_ = 0;  // the line found last: the cursor's, usually
};

}  // namespace detail

// The text being edited: code points with a cursor, an optional selection,
// the text as last loaded or saved, and an undo/redo history.
//
// PUBLIC CONTRACT used by the editor. Storage and history representation
// are private; every public call below must keep its documented cost.
class Buffer {
 public:
  explicit Buffer(document::Document doc);  // NewBuffer

  document::Document Doc;  // its Content is the saved baseline; change it with MarkSaved
  Pos Cursor = 0;
  Pos Anchor = -1;         // -1: no selection

  // --- text access (O(log n + length) unless noted) ---
  Pos Length() const;                        // O(1)
  Bytes Utf8Size() const;                    // O(1)
  char32_t At(Pos p) const;                  // O(1); 0 <= p < Length()
  std::u32string Slice(Pos from, Pos to) const;
  std::string Utf8(Pos from, Pos to) const;
  std::string Text() const;                  // whole text as UTF-8, O(n)

  // --- editing (Part "buffer and edit history") ---
  std::pair<Pos, Pos> Range() const;
  std::string Selected() const;
  bool Replace(std::string_view utf8);
  void Delete(bool backward);
  void Undo();
  void Redo();
  bool CanUndo() const;
  bool CanRedo() const;
  size_t UndoEntries() const;
  size_t RedoEntries() const;
  int64_t HistoryBytes() const;
  void MarkSaved(document::Document doc);
  bool Dirty() const;

  // --- geometry ---
  Pos Prev(Pos p) const;
  Pos Next(Pos p) const;
  std::pair<Pos, Pos> Bounds(Pos p) const;
  std::vector<Pos> LineStarts() const;       // O(lines); tests only
  Line LineCount() const;                    // O(1)
  Pos LineStart(Line line) const;            // O(log n) or better; line clamped
  Line LineOf(Pos p) const;                  // O(log n)
  std::pair<Line, Pos> Location() const;     // line, column in code points
  Column VisualColumn() const;
  Pos AtColumn(Line line, Column column) const;
  void Move(Pos p, bool extend);
  void Vertical(Line delta, bool extend);

  // Calls f(start, cluster) for each grapheme cluster of [from, to) until f
  // returns false; `from` must start a cluster (a line start does). The cost
  // is that of the clusters visited, so a caller can stop at the screen edge.
  template <class F>
  void ForEachCluster(Pos from, Pos to, F&& f) const {
    std::u32string cluster;
    Pos p = from;
    while (p < to) {
      const char32_t c = At(p);
      cluster.assign(1, c);
      Pos q = p + 1;
      // Printable ASCII before more ASCII is a cluster of its own: no
      // segmenting, which keeps long plain lines cheap.
      if (!(c >= 0x20 && c < 0x7F && (q == to || At(q) < 0x80))) {
        unicode::ClusterBreaker breaker;
        breaker.BreakBefore(c);
        for (; q < to; ++q) {
          const char32_t next = At(q);
          if (breaker.BreakBefore(next)) break;
          cluster += next;
        }
      }
      if (!f(p, std::u32string_view(cluster))) return;
      p = q;
    }
  }

  // --- search, replace-all, indentation ---
  bool Find(std::string_view query);
  int64_t ReplaceAll(std::string_view old_text, std::string_view new_text);
  void Indent(bool unindent);

  // Heap bytes held by the text, the line index and the history (Doc not
  // included). O(history entries).
  size_t MemoryBytes() const;

 private:
  // The change that takes the text back to an earlier state: at `at`, the
  // `inserted` code points give way to `removed`; cursor and anchor return.
  struct Change {
    int64_t at = 0;
    int64_t inserted = 0;
    std::string removed;  // UTF-8
    Pos cursor = 0;
    Pos anchor = -1;
    int64_t length = 0;  // code points of the state it restores
    uint64_t state = 0;  // identity of the text it restores
  };

  // What is known to equal the saved text: the first `prefix` code points
  // (prefixBytes bytes of it) and the last `suffix` code points (suffixBytes
  // bytes). Dirty compares only what lies between.
  struct Same {
    int64_t prefix = 0;
    int64_t prefixBytes = 0;
    int64_t suffix = 0;
    int64_t suffixBytes = 0;
  };

  Pos clamp(Pos p) const;
  int64_t byteOffset(int64_t p) const;
  void edit(int64_t from, int64_t to, std::string_view valid_utf8, int64_t cps);
  void checkpoint(Change change);
  Change restore(Change change);
  Column widthOf(int64_t from, int64_t to) const;

  detail::TextStore text_;
  detail::LineIndex lines_;
  std::deque<Change> undo_;
  std::deque<Change> redo_;
  int64_t historyBytes_ = 0;
  // Each text a change produces gets a new identity; undo and redo bring
  // identities back, so returning to a text known to equal the saved one is free.
  uint64_t state_ = 1;
  uint64_t lastState_ = 1;
  mutable uint64_t cleanState_ = 0;
  mutable uint64_t dirtyState_ = 0;  // the state dirty_ was worked out for
  mutable bool dirty_ = false;
  mutable Same same_;
};

}  // namespace tarvo::editor
