#include "term/frame/row_scroll.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/frame/cell_grid.hpp"

namespace tarvo::term {
namespace {

constexpr Style kPlain{Rgb(0xdfe7f4), Rgb(0x10151e)};
constexpr Style kBar{Rgb(0xdfe7f4), Rgb(0x202d42)};

// A screen of 40 columns: a title row, text rows named by a letter each
// ("" for a blank row), a status row.
CellGrid Screen(const std::string& rows) {
  CellGrid grid({40, static_cast<int>(rows.size()) + 2}, kPlain);
  grid.SetAscii(0, 0, "title", kBar);
  for (int y = 1; char name : rows) {
    if (name != ' ') {
      grid.SetAscii(0, y, std::string(30, name) + "-" + std::string(1, name), kPlain);
    }
    ++y;
  }
  grid.SetAscii(0, static_cast<int>(rows.size()) + 1, "status", kBar);
  grid.Settle();
  return grid;
}

TEST(FindRowScrollTest, FindsTheScrollThatSavesRows) {
  struct Case {
    const char* name;
    const char* shown;
    const char* next;
    RowScroll scroll;
  };
  const Case cases[] = {
      {"a line up", "abcdefgh", "bcdefghi", {1, 8, 1}},
      {"a line down", "abcdefgh", "zabcdefg", {1, 8, -1}},
      {"three up", "abcdefgh", "defghijk", {1, 8, 3}},
      {"nearly a page down", "abcdefgh", "xyzabcde", {1, 8, -3}},
      {"inside: rows below a fixed one", "abcdefgh", "abdefghi", {3, 8, 1}},
      {"inside: rows above a fixed one", "abcdefgh", "bcdefgxh", {1, 7, 1}},
      // A row going past the end leaves a blank one, which is erased.
      {"up to the end", "abcdefgh", "bcdefgh ", {1, 8, 1}},
      {"nothing moved", "abcdefgh", "abcdefgh", {}},
      {"every row new", "abcdefgh", "stuvwxyz", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool exact : {true, false}) {
      EXPECT_EQ(FindRowScroll(Screen(c.shown), Screen(c.next), exact), c.scroll);
    }
  }
}

// Where a blank row is scrolled in, erasing it is cheap only where erasing
// is exact: otherwise it costs all its cells, and the scroll no longer pays.
TEST(FindRowScrollTest, ABlankRowCostsItsCellsWhereErasingIsNotExact) {
  CellGrid shown({200, 4}, kPlain), next({200, 4}, kPlain);
  shown.SetAscii(0, 0, std::string(199, 'k'), kPlain);
  shown.SetAscii(0, 1, "ab", kPlain);
  next.SetAscii(0, 0, "ab", kPlain);
  shown.Settle();
  next.Settle();
  EXPECT_EQ(FindRowScroll(shown, next, true), (RowScroll{0, 2, 1}));
  EXPECT_EQ(FindRowScroll(shown, next, false), (RowScroll{}));
}

}  // namespace
}  // namespace tarvo::term
