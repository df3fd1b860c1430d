#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "term/frame/cell_grid.hpp"
#include "term/frame/sim_screen.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::term {
namespace {

constexpr Style kPlain{Rgb(0xdfe7f4), Rgb(0x10151e)};
constexpr Style kWide{Rgb(0x9dc4ff), Rgb(0x202d42)};
constexpr Style kNew{Rgb(0xff0000), Rgb(0x000000)};

// A row as text: every cell's main code point, "+" for the right half of a
// wide character.
std::string Row(const CellGrid& grid, int y) {
  std::string out;
  for (int x = 0; x < grid.GetSize().width; ++x) {
    const Cell cell = grid.At(x, y);
    if (cell.width == 0) {
      out += '+';
    } else {
      unicode::AppendUtf8(out, cell.main);
    }
  }
  return out;
}

struct Put {
  int x;
  char32_t cp;
};

struct OverwriteCase {
  const char* name;
  std::vector<Put> wide;  // drawn first, in kWide
  Put put;                // then this, in kNew
  const char* row;
  std::vector<int> blanked;  // columns left as blanks in kWide
};

TEST(CellGridTest, WideCharactersAndTheirHalves) {
  const OverwriteCase cases[] = {
      {"left half", {{1, U'中'}}, {1, U'x'}, " x    ", {2}},
      {"right half", {{1, U'中'}}, {2, U'x'}, "  x   ", {1}},
      {"wide over a right half", {{1, U'中'}}, {2, U'文'}, "  文+  ", {1}},
      {"wide over a left half", {{2, U'中'}}, {1, U'文'}, " 文+   ", {3}},
      {"wide over two wides", {{0, U'中'}, {2, U'文'}}, {1, U'字'}, " 字+   ", {0, 3}},
      {"wide into the last column is dropped", {}, {5, U'中'}, "      ", {}},
      {"wide fits before the last column", {}, {4, U'中'}, "    中+", {}},
      {"narrow into the last column", {}, {5, U'x'}, "     x", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CellGrid grid({6, 1}, kPlain);
    for (const Put& p : c.wide) grid.Set(p.x, 0, p.cp, {}, kWide);
    grid.Set(c.put.x, 0, c.put.cp, {}, kNew);
    EXPECT_EQ(Row(grid, 0), c.row);
    for (int x : c.blanked) {
      EXPECT_EQ(grid.At(x, 0), (Cell{U' ', {}, kWide, 1})) << "column " << x;
    }
  }
}

// A cluster set in a cell and the width the grid should give it.
struct ClusterCase {
  const char* name;
  char32_t main;
  std::u32string combining;
  int width;
};

TEST(CellGridTest, DisplayWidthDecidesTheCells) {
  const ClusterCase cases[] = {
      {"letter with accent", U'e', U"\u0301", 1},
      {"wide with accent", U'中', U"\u0301", 2},
      {"emoji made wide by a selector", U'\u2764', U"\uFE0F", 2},
      {"flag pair", U'\U0001F1EB', U"\U0001F1F7", 2},
      {"lone combining mark", U'\u0301', U"", 1},
      {"control character kept as given", U'\x1b', U"", 1},
      {"a TAB is a control here, not a run to a tab stop", U'\t', U"", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CellGrid grid({4, 1}, kPlain);
    grid.Set(1, 0, c.main, c.combining, kNew);
    EXPECT_EQ(grid.At(1, 0), (Cell{c.main, c.combining, kNew, static_cast<uint8_t>(c.width)}));
    if (c.width == 2) {
      EXPECT_EQ(grid.At(2, 0).width, 0);
    } else {
      EXPECT_EQ(grid.At(2, 0), (Cell{U' ', {}, kPlain, 1}));
    }
  }
}

TEST(CellGridTest, OutOfRangeIsIgnored) {
  CellGrid grid({3, 2}, kPlain);
  const CellGrid before = grid;
  for (auto [x, y] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 2}, {1000000, 1000000}}) {
    grid.Set(x, y, U'x', {}, kNew);
  }
  for (int y = 0; y < 2; ++y) EXPECT_EQ(Row(grid, y), Row(before, y));

  CellGrid empty;
  empty.Set(0, 0, U'x', {}, kNew);
  EXPECT_EQ(empty.GetSize(), (Size{0, 0}));
  CellGrid negative({-3, 2});
  EXPECT_EQ(negative.GetSize(), (Size{0, 2}));
}

TEST(CellGridTest, ResizeKeepsWhatFits) {
  CellGrid grid({6, 2}, kPlain);
  grid.Set(0, 0, U'a', {}, kNew);
  grid.Set(3, 0, U'中', {}, kWide);
  grid.Set(5, 1, U'z', {}, kNew);

  CellGrid narrow = grid;
  narrow.Resize({4, 1});
  EXPECT_EQ(narrow.GetSize(), (Size{4, 1}));
  // The wide character lost its right half, so it goes whole.
  EXPECT_EQ(Row(narrow, 0), "a   ");
  EXPECT_EQ(narrow.At(3, 0), (Cell{U' ', {}, kWide, 1}));

  CellGrid wider = grid;
  wider.Resize({8, 3});
  EXPECT_EQ(Row(wider, 0), "a  中+   ");
  EXPECT_EQ(Row(wider, 1), "     z  ");
  EXPECT_EQ(Row(wider, 2), "        ");
  EXPECT_EQ(wider.At(7, 2).width, 1);
}

TEST(CellGridTest, ClearBlanksEveryCellInTheStyle) {
  CellGrid grid({4, 2}, kPlain);
  grid.Set(0, 0, U'中', {}, kWide);
  grid.Set(2, 1, U'e', U"\u0301", kWide);
  grid.Clear(kNew);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(grid.At(x, y), (Cell{U' ', {}, kNew, 1}));
  }
}

TEST(CellGridTest, ACellKeepsAtMost32CodePointsOfACluster) {
  const std::u32string marks(40, U'\u0301');
  std::u32string chain;  // thumbs up joined to thumbs up, 20 times
  for (int i = 0; i < 20; ++i) chain += U"\u200D\U0001F44D";
  const ClusterCase cases[] = {
      {"letter and 40 accents", U'a', marks, 1},
      {"wide and 40 accents", U'中', marks, 2},
      {"long ZWJ chain", U'\U0001F44D', chain, 2},
      {"exactly 32 code points", U'a', marks.substr(0, 31), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CellGrid grid({4, 1}, kPlain);
    grid.Set(0, 0, c.main, c.combining, kNew);
    const Cell cell = grid.At(0, 0);
    EXPECT_EQ(cell.main, c.main);
    EXPECT_EQ(cell.combining, std::u32string_view(c.combining).substr(0, 31));
    EXPECT_EQ(cell.width, c.width);
  }
}

TEST(CellGridTest, SizeIsCutTo2048By1024) {
  const std::pair<Size, Size> cases[] = {
      {{2048, 1024}, {2048, 1024}}, {{3000, 2000}, {2048, 1024}}, {{65535, 65535}, {2048, 1024}},
      {{80, 65535}, {80, 1024}},    {{65535, 24}, {2048, 24}},
  };
  for (const auto& [asked, got] : cases) {
    EXPECT_EQ(CellGrid(asked).GetSize(), got);
    CellGrid grid({4, 2});
    grid.Resize(asked);
    EXPECT_EQ(grid.GetSize(), got);
    // The screen the editor draws on reports the size it draws.
    SimScreen screen({80, 24});
    screen.SetSize(asked);
    EXPECT_EQ(screen.GetSize(), got);
    EXPECT_EQ(screen.PollEvent(), (Event{ResizeEvent{got.width, got.height}}));
  }
  EXPECT_LE(CellGrid(kMaxScreenSize).MemoryBytes(), 2048u * 1024 * 32);
}

// Narrow cells with up to 40 marks, overwritten at random and resized now
// and then, read back as drawn: the pool of marks is compacted on the way.
TEST(CellGridTest, MarksSurviveOverwritesResizesAndCompaction) {
  std::mt19937 rng(7);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Size size{9, 4};
  CellGrid grid(size, kPlain);
  std::vector<std::u32string> want(static_cast<size_t>(size.width) * size.height, U" ");
  for (int step = 0; step < 20000; ++step) {
    if (pick(0, 999) == 0) {
      const Size next{pick(1, 12), pick(1, 6)};
      std::vector<std::u32string> kept(static_cast<size_t>(next.width) * next.height, U" ");
      for (int y = 0; y < std::min(size.height, next.height); ++y) {
        for (int x = 0; x < std::min(size.width, next.width); ++x) {
          kept[static_cast<size_t>(y) * next.width + x] =
              want[static_cast<size_t>(y) * size.width + x];
        }
      }
      grid.Resize(next);
      size = next;
      want = std::move(kept);
    }
    const int x = pick(0, size.width - 1), y = pick(0, size.height - 1);
    const auto main = static_cast<char32_t>(pick('a', 'z'));
    std::u32string combining;
    for (int n = pick(0, 3) == 0 ? pick(0, 40) : 0; n > 0; --n) {
      combining += static_cast<char32_t>(pick(0x300, 0x36f));
    }
    grid.Set(x, y, main, combining, kNew);
    want[static_cast<size_t>(y) * size.width + x] = main + combining.substr(0, 31);
  }
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      const Cell cell = grid.At(x, y);
      EXPECT_EQ(cell.main + std::u32string(cell.combining),
                want[static_cast<size_t>(y) * size.width + x])
          << x << "," << y;
    }
  }
}

// Wide and narrow clusters full of marks drawn over each other, as a frame
// drawn again and again without a clear: the pool stays within reach of
// what the cells hold.
TEST(CellGridTest, MemoryStaysBoundedWhateverIsDrawn) {
  std::mt19937 rng(11);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const Size size{40, 10};
  CellGrid grid(size, kPlain);
  const std::u32string marks(40, U'\u0308');
  for (int step = 0; step < 100000; ++step) {
    const char32_t main = pick(0, 1) ? U'中' : U'e';
    grid.Set(pick(0, size.width - 1), pick(0, size.height - 1), main,
             std::u32string_view(marks).substr(0, static_cast<size_t>(pick(0, 40))), kNew);
  }
  // Cells, and at most twice 31 marks a cell plus one each.
  const size_t cells = static_cast<size_t>(size.width) * size.height;
  EXPECT_LE(grid.MemoryBytes(), cells * 20 + (2 * 31 + 1) * cells * sizeof(char32_t) * 2);
}

// The grid as its contract reads, kept the plain way: every cell stored,
// Clear() writing each of them.
class EagerGrid {
 public:
  struct Stored {
    char32_t main = U' ';
    std::u32string combining;
    Style style;
    int width = 1;
  };

  EagerGrid(Size size, Style style) : size_(size), cells_(Count(size), Stored{U' ', {}, style}) {}

  void Clear(Style style) { std::fill(cells_.begin(), cells_.end(), Stored{U' ', {}, style}); }

  void Set(int x, int y, char32_t main, std::u32string_view combining, Style style) {
    if (x < 0 || y < 0 || x >= size_.width || y >= size_.height) return;
    combining = combining.substr(0, kMaxCellCodePoints - 1);
    const int width = Width(main, combining);
    if (width == 2 && x + 1 == size_.width) return;
    if (At(x, y).width == 0) Blank(x - 1, y);
    const int last = x + width - 1;
    if (At(last, y).width == 2) Blank(last + 1, y);
    At(x, y) = Stored{main, std::u32string(combining), style, width};
    if (width == 2) At(x + 1, y) = Stored{0, {}, style, 0};
  }

  void Resize(Size size) {
    EagerGrid next(size, Style{});
    for (int y = 0; y < std::min(size.height, size_.height); ++y) {
      for (int x = 0; x < std::min(size.width, size_.width); ++x) {
        next.At(x, y) = At(x, y);
        if (At(x, y).width == 2 && x + 1 == size.width) next.Blank(x, y);
      }
    }
    *this = std::move(next);
  }

  Cell Shown(int x, int y) const {
    const Stored& c = cells_[static_cast<size_t>(y) * size_.width + x];
    return Cell{c.main, c.combining, c.style, static_cast<uint8_t>(c.width)};
  }

 private:
  static size_t Count(Size size) { return static_cast<size_t>(size.width) * size.height; }
  static int Width(char32_t main, std::u32string_view combining) {
    const std::u32string cluster = main + std::u32string(combining);
    return unicode::ClusterWidth(cluster) >= 2 ? 2 : 1;
  }
  Stored& At(int x, int y) { return cells_[static_cast<size_t>(y) * size_.width + x]; }
  void Blank(int x, int y) { At(x, y) = Stored{U' ', {}, At(x, y).style}; }

  Size size_;
  std::vector<Stored> cells_;
};

// Frames drawn as the editor draws them: a Clear, then the cells again,
// mostly as before, sometimes moved, recoloured, widened or left out; now
// and then a resize or a change of the default style. The grid reads as the
// plain model at every step, and after Settle() every cell that changed
// since the damage was last forgotten lies inside its row's damaged span.
TEST(CellGridTest, LazyClearAndDamageAgreeWithThePlainModel) {
  std::mt19937 rng(5);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const Style styles[] = {kPlain, kWide, kNew};
  const char32_t mains[] = {U'a', U'b', U' ', U'中', U'文', U'e', U'\u2764', U'\x1b'};
  const std::u32string marks[] = {U"", U"", U"", U"\u0301", U"\uFE0F", U"\u0301\u0302"};

  // A draw with `ascii` sets a run of cells through SetAscii instead.
  struct Draw {
    int x, y;
    char32_t main;
    std::u32string combining;
    Style style;
    std::string ascii;
  };
  Size size{12, 5};
  CellGrid grid(size, kPlain);
  EagerGrid model(size, kPlain);
  CellGrid base = grid;  // as of the last ForgetDamage
  std::vector<Draw> frame;
  Style last_clear = kPlain;

  auto expect_same = [&](const char* when) {
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        ASSERT_EQ(grid.At(x, y), model.Shown(x, y)) << when << " at " << x << "," << y;
      }
    }
  };

  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    bool resized = false;
    if (pick(0, 99) == 0) {
      resized = true;
      size = Size{pick(1, 14), pick(1, 6)};
      grid.Resize(size);
      model.Resize(size);
      base = grid;
      base.Settle();
      grid.ForgetDamage();
      ASSERT_NO_FATAL_FAILURE(expect_same("after resize"));
    }
    const Style clear = pick(0, 29) == 0 ? kNew : kPlain;
    const bool same_clear = clear == last_clear;
    last_clear = clear;
    grid.Clear(clear);
    model.Clear(clear);
    ASSERT_NO_FATAL_FAILURE(expect_same("after clear"));
    // Mostly the frame before; some draws changed, dropped or added.
    std::vector<Draw> next;
    for (const Draw& d : frame) {
      const int roll = pick(0, 39);
      if (roll == 0) continue;
      Draw changed = d;
      if (roll == 1) changed.x += pick(-1, 1);
      if (roll == 2) changed.style = styles[pick(0, 2)];
      if (roll == 3) changed.main = mains[pick(0, 7)];
      next.push_back(changed);
    }
    for (int n = pick(0, 4); n > 0; --n) {
      next.push_back({pick(-1, size.width), pick(0, size.height - 1), mains[pick(0, 7)],
                      marks[pick(0, 5)], styles[pick(0, 2)], ""});
    }
    if (pick(0, 1) == 0) {
      std::string run;
      for (int n = pick(1, 6); n > 0; --n) run += "ab c~"[pick(0, 4)];
      next.push_back(
          {pick(-3, size.width), pick(0, size.height - 1), 0, U"", styles[pick(0, 2)], run});
    }
    if (step % 50 == 0) next.clear();
    // Rows moved as a view moving up or down moves them, once or more, in
    // one region or not: a frame with moves draws every row.
    bool moved = false;
    if (!resized && pick(0, 5) == 0) {
      moved = true;
      const int top = pick(0, size.height - 1), bottom = pick(top, size.height - 1);
      for (int n = pick(1, 3); n > 0; --n) {
        const int other = pick(0, size.height - 1);
        const bool same = pick(0, 2) != 0;
        grid.MoveRows(same ? top : other, same ? bottom : pick(other, size.height - 1),
                      pick(-size.height, size.height));
      }
    }
    // A row drawn as in the last frame may be kept instead of drawn again.
    auto row_of = [](const std::vector<Draw>& draws, int y) {
      std::vector<std::tuple<int, char32_t, std::u32string, uint64_t, std::string>> row;
      for (const Draw& d : draws) {
        if (d.y == y)
          row.emplace_back(d.x, d.main, d.combining, std::bit_cast<uint64_t>(d.style), d.ascii);
      }
      return row;
    };
    std::vector<bool> kept(static_cast<size_t>(size.height));
    for (int y = 0; y < size.height; ++y) {
      kept[y] = !resized && !moved && same_clear && pick(0, 1) == 0 &&
                row_of(next, y) == row_of(frame, y);
      if (kept[y]) grid.Keep(y);
    }
    frame = next;
    for (const Draw& d : frame) {
      if (kept[d.y]) {
        model.Set(d.x, d.y, d.main, d.combining, d.style);
        for (size_t i = 0; i < d.ascii.size(); ++i)
          model.Set(d.x + static_cast<int>(i), d.y, static_cast<unsigned char>(d.ascii[i]), U"",
                    d.style);
        continue;
      }
      if (d.ascii.empty()) {
        grid.Set(d.x, d.y, d.main, d.combining, d.style);
        model.Set(d.x, d.y, d.main, d.combining, d.style);
        continue;
      }
      grid.SetAscii(d.x, d.y, d.ascii, d.style);
      for (size_t i = 0; i < d.ascii.size(); ++i)
        model.Set(d.x + static_cast<int>(i), d.y, static_cast<unsigned char>(d.ascii[i]), U"",
                  d.style);
    }
    ASSERT_NO_FATAL_FAILURE(expect_same("before settle"));
    ASSERT_TRUE(grid.RowCountsHold());
    grid.Settle();
    ASSERT_NO_FATAL_FAILURE(expect_same("after settle"));
    ASSERT_TRUE(grid.RowCountsHold());

    // The damage is relative to the grid as of then with its rows moved as
    // the grid says; where the moves did not add up, every row is damaged.
    CellGrid moved_base = base;
    if (const std::optional<RowScroll> m = grid.MovedRows()) {
      moved_base.Scroll(m->top, m->bottom, m->n);
    }
    for (int y = 0; y < size.height; ++y) {
      const CellGrid::Span span = grid.Damaged(y);
      for (int x = 0; x < size.width; ++x) {
        if (x >= span.begin && x < span.end) continue;
        ASSERT_EQ(grid.At(x, y), moved_base.At(x, y)) << "undamaged change at " << x << "," << y;
      }
    }
    if (pick(0, 2) != 0) {
      base = grid;
      grid.ForgetDamage();
    }
  }
}

TEST(CellGridTest, AFrameDrawnAgainChangesNothing) {
  CellGrid grid({10, 3}, kPlain);
  auto draw = [&grid] {
    grid.Clear(kPlain);
    for (int x = 0; x < 10; ++x) grid.Set(x, 0, U' ', {}, kWide);
    grid.Set(2, 0, U'T', {}, kNew);  // over the bar, as a title is
    grid.Set(1, 1, U'中', {}, kPlain);
    grid.Set(4, 1, U'e', U"\u0301", kPlain);
    grid.Set(6, 1, U'x', {}, kPlain);
    grid.Settle();
  };
  draw();
  const uint64_t epoch = grid.ForgetDamage();
  draw();
  EXPECT_EQ(grid.Damaged(0), (CellGrid::Span{2, 3}));  // blanked by the bar, then set again
  EXPECT_TRUE(grid.Damaged(1).Empty());
  EXPECT_TRUE(grid.Damaged(2).Empty());
  EXPECT_EQ(grid.DamageEpoch(), epoch);

  // A cell no longer drawn turns blank at Settle(), and only that is damage.
  grid.ForgetDamage();
  grid.Clear(kPlain);
  grid.Set(1, 1, U'中', {}, kPlain);
  EXPECT_EQ(grid.At(6, 1), (Cell{U' ', {}, kPlain, 1}));
  grid.Settle();
  EXPECT_EQ(grid.Damaged(0), (CellGrid::Span{0, 10}));
  EXPECT_EQ(grid.Damaged(1), (CellGrid::Span{4, 7}));

  // However many frames go by undrawn, an old cell never passes for new.
  CellGrid one({1, 1}, kPlain);
  one.Set(0, 0, U'x', {}, kPlain);
  for (int frame = 0; frame < 65536; ++frame) one.Clear(kPlain);
  EXPECT_EQ(one.At(0, 0), (Cell{U' ', {}, kPlain, 1}));

  // A copy starts a history of its own.
  const CellGrid copy = grid;
  EXPECT_NE(copy.DamageEpoch(), grid.DamageEpoch());
  EXPECT_NE(grid.ForgetDamage(), epoch);
}

// As a terminal's insert and delete of characters: the cells move whole,
// and those opened up equal no cell drawn, whatever the terminal put there.
TEST(CellGridTest, SlideMovesTheRestOfTheRow) {
  struct Case {
    const char* name;
    int x, n;
    const char* row;  // "?" for an opened cell
  };
  const Case cases[] = {
      {"insert", 1, 2, "a??bc中+d"},
      {"delete", 1, -2, "a中+de ??"},
      {"insert at the edge", 7, 3, "abc中+de?"},
      {"delete to the edge", 6, -5, "abc中+d??"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CellGrid grid({8, 1}, kPlain);
    const CellGrid blank = grid;
    for (int x = 0; char32_t cp : std::u32string_view(U"abc中de")) {
      grid.Set(x, 0, cp, {}, kPlain);
      x += cp == U'中' ? 2 : 1;
    }
    const CellGrid drawn = grid;
    grid.Slide(c.x, 0, c.n);
    auto equals_none = [&](int x) {
      for (int other = 0; other < 8; ++other) {
        if (grid.SameCell(x, 0, drawn, other) || grid.SameCell(x, 0, blank, other)) return false;
      }
      return true;
    };
    std::string row;
    for (int x = 0; x < 8; ++x) {
      if (equals_none(x)) {
        row += '?';
      } else if (grid.At(x, 0).width == 0) {
        row += '+';
      } else {
        unicode::AppendUtf8(row, grid.At(x, 0).main);
      }
    }
    EXPECT_EQ(row, c.row);
    EXPECT_TRUE(grid.RowCountsHold());
    // What was slid is cleared like any other cell.
    grid.Clear(kPlain);
    grid.Settle();
    for (int x = 0; x < 8; ++x) EXPECT_EQ(grid.At(x, 0), (Cell{U' ', {}, kPlain, 1})) << x;
  }
  // Also when the opened cells are all the row holds.
  CellGrid blank({4, 1}, kPlain);
  blank.Slide(1, 0, 2);
  blank.Clear(kPlain);
  blank.Settle();
  for (int x = 0; x < 4; ++x) EXPECT_EQ(blank.At(x, 0), (Cell{U' ', {}, kPlain, 1})) << x;
}

// Scroll is what a terminal's scroll does to what it shows; MoveRows is
// the same move of a grid being drawn, whose opened rows are blank.
TEST(CellGridTest, ScrollAndMoveRowsMoveRowsWithinTheRegion) {
  struct Case {
    const char* name;
    int top, bottom, n;
    const char* rows;  // each row's first cell, "?" for an opened row
  };
  const Case cases[] = {
      {"up inside", 1, 4, 1, "acde?f"},
      {"down over everything", 0, 5, -2, "??abcd"},
      {"up by more than the region", 2, 3, 5, "ab??ef"},
      {"down at the bottom edge", 4, 5, -1, "abcd?e"},
  };
  for (const auto& c : cases) {
    for (const bool scroll : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (scroll ? ", scrolled" : ", moved"));
      CellGrid grid({3, 6}, kPlain);
      const CellGrid blank = grid;
      for (int y = 0; y < 6; ++y) {
        // Marks and wide characters go with their rows.
        grid.Set(0, y, static_cast<char32_t>(U'a' + y), y == 2 ? U"\u0301" : U"", kPlain);
        if (y == 3) grid.Set(1, y, U'中', {}, kWide);
      }
      const CellGrid drawn = grid;
      grid.ForgetDamage();
      if (scroll) {
        grid.Scroll(c.top, c.bottom, c.n);
      } else {
        grid.MoveRows(c.top, c.bottom, c.n);
        EXPECT_EQ(grid.MovedRows(), (RowScroll{c.top, c.bottom, c.n}));
      }
      std::string rows;
      for (int y = 0; y < 6; ++y) {
        // An opened row's cells equal none drawn, blanks included, when
        // scrolled; they are blanks when moved (no row drawn is blank).
        // Either way it is damaged whole.
        bool opened = grid.CountDifferences(y, blank, 0) == (scroll ? 3 : 0);
        for (int other = 0; scroll && other < 6; ++other) {
          opened = opened && grid.CountDifferences(y, drawn, other) == 3;
        }
        if (opened) {
          rows += '?';
          EXPECT_EQ(grid.Damaged(y), (CellGrid::Span{0, 3})) << y;
          continue;
        }
        rows += static_cast<char>(grid.At(0, y).main);
        // The row is the one drawn there, whole.
        const int from = static_cast<int>(grid.At(0, y).main - U'a');
        EXPECT_EQ(grid.CountDifferences(y, drawn, from), 0) << y;
        EXPECT_EQ(grid.RowDigest(y), drawn.RowDigest(from)) << y;
        // A moved row's damage moved with it: none.
        if (!scroll) {
          EXPECT_TRUE(grid.Damaged(y).Empty()) << y;
        }
      }
      EXPECT_EQ(rows, c.rows);
      EXPECT_TRUE(grid.RowCountsHold());
      // What was moved is cleared like any other cell.
      grid.Clear(kPlain);
      grid.Settle();
      for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 3; ++x) EXPECT_EQ(grid.At(x, y), (Cell{U' ', {}, kPlain, 1})) << x << y;
      }
    }
  }
}

// Moves of one region add up to one; of another, they are not told.
// Said per frame: a new frame, a reader that forgot the damage or a move of
// rows ends it.
TEST(CellGridTest, RowsSaidToStayAreSoForTheirFrameAlone) {
  const struct {
    const char* name;
    void (*after)(CellGrid&);
    bool stayed;
  } cases[] = {
      {"drawn", [](CellGrid& g) { g.Set(1, 1, U'x', {}, Style{}); }, true},
      {"next frame", [](CellGrid& g) { g.Clear(Style{}); }, false},
      {"damage forgotten", [](CellGrid& g) { g.ForgetDamage(); }, false},
      {"rows moved", [](CellGrid& g) { g.MoveRows(0, 3, 1); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CellGrid grid({10, 4});
    grid.Clear(Style{});
    EXPECT_FALSE(grid.Stayed());
    grid.RowsStayed();
    c.after(grid);
    EXPECT_EQ(grid.Stayed(), c.stayed);
  }
}

TEST(CellGridTest, MovedRowsAddUpWithinOneRegion) {
  struct Move {
    int top, bottom, n;
  };
  struct Case {
    const char* name;
    std::vector<Move> moves;
    std::optional<RowScroll> moved;
  };
  const Case cases[] = {
      {"none", {}, std::nullopt},
      {"one", {{1, 4, 2}}, RowScroll{1, 4, 2}},
      {"clamped to the grid", {{-3, 9, -1}}, RowScroll{0, 5, -1}},
      {"two of one region", {{1, 4, 2}, {1, 4, -3}}, RowScroll{1, 4, -1}},
      {"there and back", {{1, 4, 2}, {1, 4, -2}}, std::nullopt},
      {"two regions", {{1, 4, 2}, {0, 4, 1}}, std::nullopt},
      {"two regions, then the first again", {{1, 4, 2}, {0, 4, 1}, {1, 4, 2}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CellGrid grid({3, 6}, kPlain);
    grid.ForgetDamage();
    for (const Move& m : c.moves) grid.MoveRows(m.top, m.bottom, m.n);
    EXPECT_EQ(grid.MovedRows(), c.moved);
    grid.ForgetDamage();
    EXPECT_EQ(grid.MovedRows(), std::nullopt);
  }
}

TEST(CellGridTest, RowsAreComparedAndTheirBlankTailsFound) {
  struct Case {
    const char* name;
    std::u32string text;  // from column 0; the rest blank in `rest`
    Style rest;
    int tail;
  };
  const Case cases[] = {
      {"text then blanks", U"ab", kPlain, 2},
      {"blanks in another style end it", U"ab", kNew, 2},
      {"all blank", U"", kPlain, 0},
      {"full", U"abcdef", kPlain, 6},
      {"a wide character last", U"abcd中", kPlain, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CellGrid grid({6, 1}, kPlain);
    for (int x = 0; x < 6; ++x) grid.Set(x, 0, U' ', {}, c.rest);
    for (int x = 0; char32_t cp : c.text) {
      grid.Set(x, 0, cp, {}, kPlain);
      x += cp == U'中' ? 2 : 1;
    }
    grid.Settle();
    EXPECT_EQ(grid.BlankTail(0), c.tail);
  }
  // A blank of another style before the tail is not part of it.
  CellGrid mixed({6, 1}, kPlain);
  mixed.Set(3, 0, U' ', {}, kNew);
  mixed.Settle();
  EXPECT_EQ(mixed.BlankTail(0), 4);

  // Rows differ by text, style and marks, each counted once per cell.
  CellGrid a({4, 1}, kPlain);
  a.SetAscii(0, 0, "abcd", kPlain);
  a.Settle();
  CellGrid b = a;
  EXPECT_EQ(b.RowDigest(0), a.RowDigest(0));
  EXPECT_EQ(b.CountDifferences(0, a, 0), 0);
  b.Set(1, 0, U'b', U"\u0301", kPlain);
  b.Set(2, 0, U'c', {}, kNew);
  b.Set(3, 0, U'x', {}, kPlain);
  b.Settle();
  EXPECT_NE(b.RowDigest(0), a.RowDigest(0));
  EXPECT_EQ(b.CountDifferences(0, a, 0), 3);
}

// --- SimScreen ---

TEST(SimScreenTest, DrawingShowsOnlyAfterShow) {
  SimScreen screen({10, 3});
  screen.SetDefaultStyle(kPlain);
  screen.Clear();
  screen.SetCell(1, 1, U'中', {}, kWide);
  screen.ShowCursor(4, 2);
  EXPECT_EQ(screen.CellAt(1, 1).main, U' ');
  EXPECT_EQ(screen.CursorPos(), std::nullopt);
  EXPECT_EQ(screen.ShowCount(), 0);

  screen.Show();
  EXPECT_EQ(screen.CellAt(1, 1).main, U'中');
  EXPECT_EQ(screen.StyleAt(1, 1), kWide);
  EXPECT_EQ(screen.StyleAt(5, 1), kPlain);  // the default style from Clear
  EXPECT_EQ(screen.CursorPos(), std::make_optional(std::pair{4, 2}));
  EXPECT_EQ(screen.ShowCount(), 1);

  screen.HideCursor();
  screen.Sync();
  EXPECT_EQ(screen.CursorPos(), std::nullopt);
  EXPECT_EQ(screen.SyncCount(), 1);
  EXPECT_EQ(screen.ShowCount(), 1);
  // Outside the screen there is nothing, and asking does no harm.
  EXPECT_EQ(screen.CellAt(-1, 0), Cell{});
  EXPECT_EQ(screen.RowText(3), "");
}

TEST(SimScreenTest, RowTextJoinsClustersAndSkipsRightHalves) {
  SimScreen screen({8, 1});
  screen.Clear();
  screen.SetCell(0, 0, U'a', {}, kPlain);
  screen.SetCell(1, 0, U'中', {}, kPlain);
  screen.SetCell(3, 0, U'e', U"\u0301", kPlain);
  screen.Show();
  EXPECT_EQ(screen.RowText(0), "a中e\u0301    ");
}

TEST(SimScreenTest, EventsComeOutInOrder) {
  SimScreen screen({10, 3});
  screen.QueueKey(key::Ctrl('s'));
  screen.QueueText(U"é中");
  screen.QueueEvent(PasteStartEvent{});
  screen.SetSize({20, 5});

  const std::vector<Event> want = {
      KeyEvent{key::Ctrl('s'), 0, 0},
      KeyEvent{key::Rune, U'é', 0},
      KeyEvent{key::Rune, U'中', 0},
      PasteStartEvent{},
      ResizeEvent{20, 5},
  };
  for (const Event& event : want) {
    ASSERT_TRUE(screen.HasPendingEvent());
    EXPECT_EQ(screen.PollEvent(), event);
  }
  EXPECT_FALSE(screen.HasPendingEvent());
  EXPECT_EQ(screen.PollEvent(), std::nullopt);
  EXPECT_EQ(screen.GetSize(), (Size{20, 5}));
}

TEST(SimScreenTest, ResizeKeepsTheShownFrameUntilTheNextOne) {
  SimScreen screen({10, 2});
  screen.SetCell(0, 0, U'x', {}, kNew);
  screen.Show();
  screen.SetSize({4, 3});
  EXPECT_EQ(screen.RowText(0), "x   ");
  EXPECT_EQ(screen.RowText(2), "    ");
}

TEST(SimScreenTest, InitFailureAndModesAreRecorded) {
  SimScreen screen;
  screen.FailInitWith("no tty");
  const Result<void> failed = screen.Init();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message(), "no tty");
  EXPECT_FALSE(screen.Initialised());

  EXPECT_TRUE(screen.Init().has_value());
  EXPECT_TRUE(screen.Initialised());
  EXPECT_FALSE(screen.MouseEnabled());
  screen.EnableMouse();
  screen.EnablePaste();
  screen.SetClipboard("one");
  screen.SetClipboard(std::string_view("t\0o", 3));
  screen.Fini();
  EXPECT_TRUE(screen.Finalised());
  EXPECT_TRUE(screen.MouseEnabled());
  EXPECT_TRUE(screen.PasteEnabled());
  EXPECT_EQ(screen.ClipboardWrites(), (std::vector<std::string>{"one", std::string("t\0o", 3)}));
}

}  // namespace
}  // namespace tarvo::term
