#pragma once

#include <algorithm>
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
#include "text/cluster.hpp"
#include "text/storage/storage.hpp"

namespace tarvo::text {

// The text being edited: code points with a cursor, an optional selection,
// the text as last loaded or saved, and an undo/redo history.
//
// PUBLIC CONTRACT used by the editor. Storage and history representation
// are private; every public call below must keep its documented cost. n is
// the size of the text; "a leaf" is at most 4 KiB of it, however long the
// line; a cluster's length counts only for Next inside a cluster.
class Buffer {
 public:
  // NewBuffer. The content moves into the buffer's storage, which also keeps
  // the saved text: Doc keeps the labels, with an empty Content. A document
  // with a revision came through loading, which let only UTF-8 through; any
  // other content is checked, and bytes that are not UTF-8 show as U+FFFD.
  // leaf_bytes sizes the storage's leaves (tests make them tiny).
  explicit Buffer(document::Document doc, size_t leaf_bytes = detail::Storage::kLeafBytes);

  document::Document Doc;  // path and labels; replaced by MarkSaved
  Pos Cursor = 0;
  Pos Anchor = -1;         // -1: no selection

  // --- text access (O(log n + a leaf + length) unless noted) ---
  Pos Length() const;                        // O(1)
  Bytes Utf8Size() const;                    // O(1)
  char32_t At(Pos p) const;                  // 0 <= p < Length()
  std::string Utf8(Pos from, Pos to) const;
  std::string Text() const;                  // whole text as UTF-8, O(n)
  // Calls f(std::string_view chunk) with the whole text as UTF-8, chunk
  // after chunk in order, until f returns false; true when every chunk was
  // given. Allocates nothing, takes no lock and keeps to a few KiB of stack,
  // so it is async-signal-safe when f is: the crash rescue writes the text
  // from a signal handler with it. O(n).
  bool ForEachUtf8Chunk(FunctionRef<bool(std::string_view)> f) const {
    return text_.forEachUtf8Chunk(f);
  }

  // --- editing (Part "buffer and edit history"); O(log n + a leaf + the
  // inserted text), the history keeps pieces of the text, never copies ---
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
  // O(n) once: a saved text equal to the buffer's shares its storage.
  void MarkSaved(document::Document doc);
  // O(1) while the text keeps its state; after a change, compares only what
  // lies between the first and last change since it was last known clean.
  bool Dirty() const;
  // Takes a pending revision (document::kPending) from the saved text as
  // stored, read in place; nothing otherwise. O(n) once, then O(1). The
  // editor calls it before it handles any input.
  void SettleRevision();

  // --- geometry: O(log n + a leaf) ---
  Pos Prev(Pos p) const;
  Pos Next(Pos p) const;
  std::pair<Pos, Pos> Bounds(Pos p) const;
  std::vector<Pos> LineStarts() const;       // O(n); tests only
  Line LineCount() const;                    // O(1)
  Pos LineStart(Line line) const;            // line clamped
  Line LineOf(Pos p) const;
  std::pair<Line, Pos> Location() const;     // line, column in code points
  Column VisualColumn() const;
  Pos AtColumn(Line line, Column column) const;
  void Move(Pos p, bool extend);
  void Vertical(Line delta, bool extend);

  // Calls f(cluster) for the clusters of `line` from the first that reaches
  // past display column `left` (it may start before `left`) to the line's
  // end, until f returns false; returns the display column after the last
  // cluster visited, the line's width when none reaches past `left`.
  // O(log n + a leaf + the clusters visited); nothing is copied but each
  // cluster's first 32 code points.
  template <class F>
  Column ForEachClusterFrom(Line line, Column left, F&& f) const {
    // A run of plain bytes comes in one call; each byte is one cluster here.
    auto run = [&f](Pos start, Column column, std::string_view bytes) -> size_t {
      for (size_t i = 0; i < bytes.size(); ++i) {
        const char32_t c = static_cast<unsigned char>(bytes[i]);
        const auto k = static_cast<int64_t>(i);
        if (!f(Cluster{start + k, 1, column + k, 1, std::u32string_view(&c, 1)})) return i;
      }
      return bytes.size();
    };
    return ForEachClusterOrRun(line, left, f, run);
  }
  // The same walk, with a run of plain bytes (unicode::IsPlainByte: each a
  // cluster of one column, the first at `start` and `column`) given whole
  // to `run`, which returns how many of them it took; fewer stop the walk
  // as f's false does at the one after them. A reader takes ASCII text a
  // stretch at a time.
  using PlainRun = FunctionRef<size_t(Pos start, Column column, std::string_view bytes)>;
  Column ForEachClusterOrRun(Line line, Column left, FunctionRef<bool(const Cluster&)> each,
                             PlainRun run) const {
    return text_.forEachClusterFrom(line, left, {each, run});
  }
  // The same for a line known to run from `start` to its break (or the
  // text's end) at `end`, which spares looking them up.
  Column ForEachClusterOrRun(Line line, Pos start, Pos end, Column left,
                             FunctionRef<bool(const Cluster&)> each, PlainRun run) const {
    return text_.forEachClusterFrom(line, start, end, left, {each, run});
  }

  // --- search, replace-all, indentation ---
  bool Find(std::string_view query);
  int64_t ReplaceAll(std::string_view old_text, std::string_view new_text);
  void Indent(bool unindent);

  // The last change of the text, for readers that keep something drawn from
  // it: changes are numbered across all buffers, and the last one replaced
  // the `removed` code points at `from` with `inserted` ones. A new buffer's
  // is `whole`: everything may differ from any text seen before. O(1).
  struct Edit {
    uint64_t serial = 0;
    Pos from = 0;
    Pos removed = 0;
    Pos inserted = 0;
    bool whole = true;
  };
  Edit LastEdit() const { return last_edit_; }

  // Heap bytes held by the text, the saved text and the history (Doc not
  // included), each block counted once. O(leaves + history entries).
  size_t MemoryBytes() const;

 private:
  // The change that takes the text back to an earlier state: at `at`, the
  // `inserted` code points give way to the pieces `removed` (removed_length code
  // points); cursor and anchor return.
  struct Change {
    Pos at;
    Pos inserted;
    detail::Pieces removed;
    Pos removed_length;
    Pos cursor = 0;
    Pos anchor = -1;
    Pos length;          // of the state it restores
    uint64_t state = 0;  // identity of the text it restores
  };

  // What is known to equal the saved text: the first `prefix` code points
  // (prefix_bytes bytes of it) and the last `suffix` code points (suffix_bytes
  // bytes). Dirty compares only what lies between.
  struct Same {
    Pos prefix;
    Bytes prefix_bytes;
    Pos suffix;
    Bytes suffix_bytes;
  };

  // Every CR LF becomes LF, a lone CR stays; returns the new size.
  static size_t JoinCrLf(char* text, size_t size);
  Pos clamp(Pos p) const;
  // Keeps `same_` and `last_edit_` right across a change of [from, to) of a text of `length`
  // code points and `bytes` bytes.
  void noteEdit(Pos from, Pos to, Bytes from_byte, Bytes to_byte, Pos length, Bytes bytes);
  bool replaceRange(Pos start, Pos end, const detail::Pieces& pieces, std::string_view utf8,
                    Pos cps);
  void checkpoint(Change change);
  Change restore(Change change);

  detail::Storage text_;
  detail::Snapshot saved_;
  std::deque<Change> undo_;
  std::deque<Change> redo_;
  int64_t history_bytes_ = 0;
  // Each text a change produces gets a new identity; undo and redo bring
  // identities back, so returning to a text known to equal the saved one is free.
  uint64_t state_ = 1;
  uint64_t last_state_ = 1;
  mutable uint64_t clean_state_ = 0;
  mutable uint64_t dirty_state_ = 0;  // the state dirty_ was worked out for
  mutable bool dirty_ = false;
  mutable Same same_;
  Edit last_edit_;

  friend struct BufferProbe;  // the tests' look at the storage
};

}  // namespace tarvo::text
