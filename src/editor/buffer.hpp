#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/document.hpp"
#include "base/units.hpp"

namespace tarvo::editor {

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

  document::Document Doc;  // its Content is the saved baseline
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

  // --- search, replace-all, indentation ---
  bool Find(std::string_view query);
  int64_t ReplaceAll(std::string_view old_text, std::string_view new_text);
  void Indent(bool unindent);

 private:
  // implementation-defined
};

}  // namespace tarvo::editor
