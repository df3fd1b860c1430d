#pragma once

#include <cassert>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/units.hpp"
#include "document/document.hpp"
#include "text/storage.hpp"
#include "unicode/grapheme.hpp"

namespace tarvo::text {

// Display columns that text takes when it starts at column 0: grapheme
// clusters, TAB to the next multiple of 4, every other cluster at least 1.
Column Width(std::u32string_view text);
Column Width(std::string_view utf8);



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
  // Calls f(std::string_view chunk) with the whole text as UTF-8, chunk
  // after chunk in order, until f returns false; true when every chunk was
  // given. Allocates nothing, takes no lock and keeps to a few KiB of stack,
  // so it is async-signal-safe when f is: the crash rescue writes the text
  // from a signal handler with it. O(n).
  template <class F>
  bool ForEachUtf8Chunk(F&& f) const {
    using Sink = std::remove_reference_t<F>;
    return text_.forEachUtf8Chunk(
        [](void* context, std::string_view chunk) -> bool {
          return (*static_cast<Sink*>(context))(chunk);
        },
        const_cast<void*>(static_cast<const void*>(std::addressof(f))));
  }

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
      if (!unicode::IsLoneAscii(c, q == to ? 0 : At(q))) {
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

}  // namespace tarvo::text
