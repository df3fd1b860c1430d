#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "base/units.hpp"
#include "term/frame/screen.hpp"

namespace tarvo::editor {

// A screen cell, counted from 0 at the top left. Wide enough for a text place
// scrolled far off the screen.
struct Cell {
  int64_t x = 0;
  int64_t y = 0;
};

// A place in the text: a line and a display column within it.
struct TextPlace {
  Line line;
  Column column;
};

// Where a screen row lies relative to the text rows.
enum class RowPlace { AboveText, InText, BelowText };

// The screen's geometry at one size, and the mappings between text and cells.
// Drawing, scrolling, paging and mouse hits all read it, so they agree by
// construction. For a screen W wide and H high:
//
//   row 0           title
//   row 1           toolbar
//   row 2           rule
//   rows 3 .. H-3   text: line numbers in columns 0..6, the text from column 7
//   row H-2         status
//   row H-1         message
//
// Below kMinWidth x kMinHeight the editor draws only a notice, down column 0.
class Layout {
 public:
  static constexpr int kMinWidth = 45;
  static constexpr int kMinHeight = 10;

  static constexpr int kTitleRow = 0;
  static constexpr int kToolbarRow = 1;
  static constexpr int kRuleRow = 2;
  static constexpr int kFirstTextRow = 3;

  // The line-number gutter: the number in five columns, a blank and a bar.
  static constexpr int kGutterDigits = 5;
  static constexpr int kGutterWidth = kGutterDigits + 2;

  // Where the parts of a row begin.
  static constexpr int kGutterColumn = 0;
  static constexpr int kTextColumn = kGutterColumn + kGutterWidth;
  static constexpr int kTitleColumn = 2;
  static constexpr int kToolbarColumn = 1;
  static constexpr int kToolbarGap = 1;     // blank columns between two buttons
  static constexpr int kRuleColumn = 1;     // the rule leaves one blank at either end
  static constexpr int kPastEndColumn = 2;  // the "~" of a row past the last line
  static constexpr int kStatusColumn = 1;
  static constexpr int kMessageColumn = 1;
  static constexpr int kDialogColumn = 2;
  static constexpr int kHelpColumn = 2;

  // The too-small frame: a notice, how to quit, and an open dialog's title.
  static constexpr int kNoticeColumn = 0;
  static constexpr int kNoticeRow = 0;
  static constexpr int kQuitHintRow = 2;
  static constexpr int kSmallDialogRow = 4;

  // What a prompt's input row shows before the input.
  static constexpr std::string_view kInputMarker = "> ";  // ASCII: one column a byte
  static constexpr int kInputColumn = kDialogColumn + static_cast<int>(kInputMarker.size());

  static constexpr Line kWheelStep = 3;

  constexpr explicit Layout(term::Size size) : width_(size.width), height_(size.height) {}

  constexpr int Width() const { return width_; }
  constexpr bool TooSmall() const { return width_ < kMinWidth || height_ < kMinHeight; }

  constexpr int LastTextRow() const { return height_ - 3; }
  constexpr int TextRows() const { return LastTextRow() - kFirstTextRow + 1; }
  constexpr int StatusRow() const { return height_ - 2; }
  constexpr int MessageRow() const { return height_ - 1; }
  constexpr int RuleLength() const { return width_ - 2 * kRuleColumn; }

  // The view's extent in text units, for scrolling and paging; at least one
  // of each on any screen.
  constexpr Line ViewLines() const { return std::max(TextRows(), 1); }
  constexpr Column ViewColumns() const { return std::max(cursorColumns(), 1); }

  // Text to screen, with `top` lines and `left` columns scrolled off.
  constexpr int64_t XOf(Column column, Column left) const {
    return (column - left).value() + kTextColumn;
  }
  constexpr Cell CellOf(TextPlace place, Line top, Column left) const {
    return {XOf(place.column, left), (place.line - top).value() + kFirstTextRow};
  }
  // Whether `width` columns from x lie whole in the text columns.
  constexpr bool FitsText(int64_t x, int64_t width) const {
    return x >= kTextColumn && x + width <= width_;
  }
  constexpr bool InText(Cell cell) const {
    return cell.y >= kFirstTextRow && cell.y <= LastTextRow() && FitsText(cell.x, 1);
  }

  // Screen to text.
  constexpr Line LineAt(int row, Line top) const { return top + (row - kFirstTextRow); }
  constexpr RowPlace PlaceOf(int row) const {
    if (row < kFirstTextRow) return RowPlace::AboveText;
    return row > LastTextRow() ? RowPlace::BelowText : RowPlace::InText;
  }
  // The text under a cell. A row above or below the text rows counts as the
  // nearest text row, so a drag held there selects along the edge. The
  // gutter's columns lie left of the view, down to column 0.
  constexpr TextPlace TextAt(int x, int y, Line top, Column left) const {
    const int row = std::max(kFirstTextRow, std::min(y, LastTextRow()));
    return {LineAt(row, top), std::max<Column>(0, left + (x - kTextColumn))};
  }

  // The dialog: a band of five rows around the middle of the screen, with
  // the title on its first row, the input on its middle row and a hint on
  // its last.
  constexpr int DialogTitleRow() const { return DialogInputRow() - 2; }
  constexpr int DialogInputRow() const { return height_ / 2; }
  constexpr int DialogHintRow() const { return DialogInputRow() + 2; }
  // Code points of input kept before the cursor once the input scrolls.
  constexpr int64_t InputLead() const { return cursorColumns() / 2; }
  // The terminal cursor after `width` columns of input.
  constexpr int64_t InputCursorX(int64_t width) const {
    return std::min<int64_t>(kInputColumn + width, lastCursorX());
  }

  // The help overlay covers the rule and the text rows; its lines go on the
  // text rows, as many as fit.
  static constexpr int kHelpTopRow = kRuleRow;

 private:
  // The terminal cursor never takes the last column.
  constexpr int lastCursorX() const { return width_ - 2; }
  constexpr int cursorColumns() const { return lastCursorX() - kTextColumn + 1; }

  int width_;
  int height_;
};

}  // namespace tarvo::editor
