#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/units.hpp"
#include "term/frame/screen.hpp"
#include "text/buffer.hpp"

namespace tarvo::editor {

// What a text row was drawn from. A row drawn again from an equal source
// looks the same, so a frame keeps it instead of walking its line.
struct RowSource {
  Line line = -1;  // -1: not a line of the text
  Pos start = 0;   // the line's first position
  Pos end = 0;     // its line break, or the end of the text
  Column left = 0;
  // The line's width when all of it lies left of the view, which leaves the
  // row blank for any view further right; -1 otherwise.
  Column width = -1;
  bool cursor_line = false;
  std::pair<Pos, Pos> selected;  // the selected part of [start, end], from start
  friend bool operator==(const RowSource&, const RowSource&) = default;
};

// The part of `selection` that a line from `start` to its break at `end`
// shows selected, counted from start; {0, 0} when none.
std::pair<Pos, Pos> SelectedPart(std::pair<Pos, Pos> selection, Pos start, Pos end);

// What a text row is to show: its line from column `left`, and the
// selection and the cursor's line as they are.
struct RowView {
  Line line = 0;
  Column left = 0;
  bool cursor_line = false;
  std::pair<Pos, Pos> selection;
};

// The rows of a frame that show lines of the text: [first, last], the
// first showing line `top`.
struct TextRows {
  int first = 0;
  int last = -1;
  Line top = 0;
};

// The rows of the last frame and what each was drawn from, to keep on the
// screen a row that would be drawn the same. A row's source stays known
// across one change of the text that leaves its line alone (positions move
// with it); more than one change, a new buffer, another screen size or
// default style, or a frame with something drawn over the rows forgets them
// all. When the view moves a few lines up or down, the text rows move with
// it on the screen, sources and all.
class DrawnRows {
 public:
  // Before the rows of a frame, after the screen is cleared: `covered` when
  // something is drawn over the text rows in it (help, a dialog) or they
  // are not drawn at all.
  void BeginFrame(term::Screen& screen, term::Style default_style, bool covered,
                  const text::Buffer& buffer, TextRows text_rows);
  // A row drawn from `text` alone (a bar, the message): keeps it on `screen`
  // and says so when it shows that text already; else remembers the text for
  // the next frame, and the caller draws it.
  bool KeepText(term::Screen& screen, int row, std::string_view text);
  // A text row: keeps it on `screen` and says so when it shows `view`
  // already; else the caller draws it and tells Drawn.
  bool KeepLine(term::Screen& screen, int row, const RowView& view);
  // Where `line`, last drawn on row, starts and ends now, when that is known
  // without asking the text: it was kept, or the change lay within it (its
  // line break untouched, none came or went) and moved its end.
  std::optional<std::pair<Pos, Pos>> Bounds(int row, Line line) const;
  void Drawn(int row, const RowSource& source);

 private:
  // Row's source as last drawn, moved along with the change since; nullopt
  // when its line may have changed or nothing is known.
  std::optional<RowSource> kept(int row) const;

  std::vector<RowSource> rows_;
  std::vector<std::optional<std::string>> texts_;
  term::Size size_;
  TextRows text_rows_;
  term::Style default_style_;
  bool covered_ = true;
  uint64_t serial_ = 0;
  Line lines_ = 0;
  // The change since the last frame, if one: [from, to) of the old text
  // replaced, positions after it moved by `shift`, the line count the same.
  bool changed_ = false;
  Pos from_ = 0;
  Pos to_ = 0;
  Pos shift_ = 0;
  bool same_lines_ = false;
};

}  // namespace tarvo::editor
