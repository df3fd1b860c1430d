#include "editor/layout.hpp"

#include <gtest/gtest.h>

namespace tarvo::editor {
namespace {

struct SizeCase {
  term::Size size;
  bool too_small;
  int last_text_row;
  int64_t view_lines;
  int64_t view_columns;
};

const SizeCase kSizes[] = {
    {{45, 10}, false, 7, 5, 37},  // the smallest full frame
    {{44, 10}, true, 7, 5, 36},    {{45, 9}, true, 6, 4, 37}, {{80, 24}, false, 21, 19, 72},
    {{80, 30}, false, 27, 25, 72}, {{8, 3}, true, 0, 1, 1},  // the view never shrinks below one
                                                             // line and one column
};

TEST(LayoutTest, SizesAtAndAroundTheMinimum) {
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(testing::Message() << c.size.width << " x " << c.size.height);
    const Layout layout(c.size);
    EXPECT_EQ(layout.TooSmall(), c.too_small);
    EXPECT_EQ(layout.LastTextRow(), c.last_text_row);
    EXPECT_EQ(layout.ViewLines(), c.view_lines);
    EXPECT_EQ(layout.ViewColumns(), c.view_columns);
  }
}

// Scrolling keeps the cursor within the view's columns, and the last of them
// lands one short of the right edge, where the dialog's cursor stops too.
TEST(LayoutTest, CursorNeverTakesTheLastColumn) {
  for (const int width : {45, 80, 200}) {
    const Layout layout({width, 24});
    for (const Column left : {Column(0), Column(9)}) {
      const Column last_in_view = left + layout.ViewColumns() - 1;
      EXPECT_EQ(layout.XOf(last_in_view, left), width - 2);
      EXPECT_TRUE(layout.InText(layout.CellOf({0, last_in_view}, 0, left)));
      EXPECT_FALSE(layout.InText(layout.CellOf({0, last_in_view + 2}, 0, left)));
    }
    EXPECT_EQ(layout.InputCursorX(0), 4);
    EXPECT_EQ(layout.InputCursorX(1000), width - 2);
  }
}

// Drawing and the mouse must agree on every cell of the text area.
TEST(LayoutTest, EveryTextCellMapsToTheTextDrawnThere) {
  for (const term::Size size : {term::Size{45, 10}, term::Size{80, 24}}) {
    const Layout layout(size);
    for (const Line top : {Line(0), Line(7)}) {
      for (const Column left : {Column(0), Column(5)}) {
        for (int y = Layout::kFirstTextRow; y <= layout.LastTextRow(); ++y) {
          for (int x = Layout::kTextColumn; x < size.width; ++x) {
            const TextPlace place = layout.TextAt(x, y, top, left);
            const Cell cell = layout.CellOf(place, top, left);
            ASSERT_EQ(cell.x, x) << "at " << x << "," << y;
            ASSERT_EQ(cell.y, y) << "at " << x << "," << y;
            ASSERT_TRUE(layout.InText(cell));
          }
        }
      }
    }
  }
}

struct HitCase {
  int x;
  int y;
  int64_t line;
  int64_t column;
  RowPlace row;
  const char* what;
};

// 80 x 24 scrolled to line 10 and display column 4: text rows 3 to 21.
const HitCase kHits[] = {
    {7, 3, 10, 4, RowPlace::InText, "first text cell"},
    {79, 21, 28, 76, RowPlace::InText, "last text cell"},
    {6, 3, 10, 3, RowPlace::InText, "gutter: left of the view, not clamped to it"},
    {0, 3, 10, 0, RowPlace::InText, "gutter: never before column 0"},
    {10, 2, 10, 7, RowPlace::AboveText, "rule row: the first text row"},
    {10, 0, 10, 7, RowPlace::AboveText, "title row: the first text row"},
    {10, 22, 28, 7, RowPlace::BelowText, "status row: the last text row"},
    {10, 23, 28, 7, RowPlace::BelowText, "message row: the last text row"},
};

TEST(LayoutTest, CellsAroundTheTextArea) {
  const Layout layout({80, 24});
  for (const HitCase& c : kHits) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(layout.PlaceOf(c.y), c.row);
    const TextPlace place = layout.TextAt(c.x, c.y, 10, 4);
    EXPECT_EQ(place.line, c.line);
    EXPECT_EQ(place.column, c.column);
  }
}

// The band's middle row is half the height, rounded down.
TEST(LayoutTest, DialogBandAroundTheMiddle) {
  const struct {
    int height;
    int title_row;
  } cases[] = {{10, 3}, {11, 3}, {24, 10}, {25, 10}};
  for (const auto& c : cases) {
    const Layout layout({80, c.height});
    EXPECT_EQ(layout.DialogTitleRow(), c.title_row) << c.height;
    EXPECT_EQ(layout.DialogInputRow(), c.title_row + 2) << c.height;
    EXPECT_EQ(layout.DialogHintRow(), c.title_row + 4) << c.height;
  }
}

}  // namespace
}  // namespace tarvo::editor
