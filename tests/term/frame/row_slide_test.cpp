#include "term/frame/row_slide.hpp"

#include <gtest/gtest.h>

#include <string>

#include "term/frame/cell_grid.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::term {
namespace {

constexpr Style kPlain{Rgb(0xdfe7f4), Rgb(0x10151e)};
constexpr Style kSelection{Rgb(0xdfe7f4), Rgb(0x355587)};

// One row, a cell per character ("中" takes two), blanks after the text;
// characters after "|" are selected.
CellGrid Row(std::string_view text) {
  CellGrid grid({16, 1}, kPlain);
  Style style = kPlain;
  int x = 0;
  for (char32_t cp : unicode::DecodeUtf8(text)) {
    if (cp == U'|') {
      style = kSelection;
      continue;
    }
    grid.Set(x, 0, cp, {}, style);
    x += grid.At(x, 0).width == 2 ? 2 : 1;
  }
  return grid;
}

TEST(FindSlideTest, FindsTheSlideThatSavesCells) {
  struct Case {
    const char* name;
    const char* shown;
    const char* next;
    Slide slide;
  };
  const Case cases[] = {
      {"a character typed", "let x = value;", "let xy = value;", {5, 1}},
      {"a character deleted", "let xy = value;", "let x = value;", {5, -1}},
      {"a wide character typed", "ab cdefghijklm", "ab中 cdefghijk", {2, 2}},
      {"scrolled sideways by one", "0123456789abcdef", "123456789abcdefg", {0, -1}},
      {"scrolled sideways by four", "0123456789abcdef", "456789abcdef", {0, -4}},
      {"scrolled by more than is looked for", "0123456789abcdef", "56789abcdef", {}},
      {"typed at the end of its line", "abc", "abcd", {}},
      {"too little left to slide", "abcdefghijklmn", "abcdefghijklmXn", {}},
      {"another line altogether", "first line here", "second one there", {}},
      {"the same text in another style", "let x = value;", "let x|y = value;", {}},
      {"typed into a selected line", "|let x = value;", "|let xy = value;", {5, 1}},
      // Inserting one would push half of the wide character off the row.
      {"wide character at the right edge", "abcdefghijklmn中", "aXbcdefghijklmn", {}},
      {"wide character deleted", "ab中cdefghijkl", "abcdefghijkl", {2, -2}},
      // Its right half cannot move alone: the rest slides from after it.
      {"wide character scrolled off the left edge",
       "中abcdefghijklmn",
       " abcdefghijklmno",
       {2, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CellGrid shown = Row(c.shown);
    const CellGrid next = Row(c.next);
    const int first = shown.NextDifference(0, 16, 0, next);
    EXPECT_EQ(FindSlide(shown, next, first, 0), c.slide);
  }
}

// Sliding the shown row by what FindSlide found leaves exactly the cells
// that are new to be written.
TEST(FindSlideTest, TheSlidRowDiffersOnlyWhereCellsAreNew) {
  CellGrid shown = Row("let x = value;");
  const CellGrid next = Row("let xy = value;");
  const int first = shown.NextDifference(0, 16, 0, next);
  const Slide slide = FindSlide(shown, next, first, 0);
  ASSERT_EQ(slide, (Slide{5, 1}));
  shown.Slide(slide.x, 0, slide.n);
  EXPECT_EQ(shown.NextDifference(0, 16, 0, next), 5);
  EXPECT_EQ(shown.NextDifference(6, 16, 0, next), 16);
}

}  // namespace
}  // namespace tarvo::term
