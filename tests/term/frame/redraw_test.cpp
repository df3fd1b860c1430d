// Frames drawn the editor's way: one grid, cleared and drawn whole every
// time, mostly as it was. The renderer sends only what changed, sliding
// rows where text moved along them, and libvterm must show every frame.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "term/frame/cell_grid.hpp"
#include "term/frame/renderer.hpp"
#include "term/frame/vterm.hpp"

namespace tarvo::term {
namespace {

constexpr Style kNormal{Rgb(0xdfe7f4), Rgb(0x10151e)};
constexpr Style kMuted{Rgb(0x8290a7), Rgb(0x10151e)};
constexpr Style kBar{Rgb(0xdfe7f4), Rgb(0x202d42)};
constexpr Style kSelection{Rgb(0xdfe7f4), Rgb(0x355587)};
constexpr int kTextColumn = 4;

using Line = std::vector<std::u32string>;  // one cluster each

struct Selection {
  int row = -1;
  int from = 0, to = 0;  // clusters [from, to) of that row's line
};

// A small editor's frame: a bar with a title over it, a gutter, the lines
// shown from display column `left` on (a cluster crossing either edge of
// the text is left out), a status row.
void DrawFrame(CellGrid& grid, const std::vector<Line>& lines, int left, Selection selection,
               int frame) {
  const Size size = grid.GetSize();
  grid.Clear(kNormal);
  for (int x = 0; x < size.width; ++x) grid.Set(x, 0, U' ', {}, kBar);
  for (int x = 1; char32_t cp : std::u32string_view(U"title")) grid.Set(x++, 0, cp, {}, kMuted);
  for (int y = 1; y < size.height - 1 && y - 1 < static_cast<int>(lines.size()); ++y) {
    grid.Set(0, y, static_cast<char32_t>(U'0' + y % 10), {}, kMuted);
    grid.Set(2, y, U'│', {}, kMuted);
    int column = 0;
    const Line& line = lines[static_cast<size_t>(y - 1)];
    for (size_t i = 0; i < line.size(); ++i) {
      const std::u32string& cluster = line[i];
      const int width = cluster[0] == U'中' ? 2 : 1;
      const int x = column - left + kTextColumn;
      const bool selected = selection.row == y - 1 && static_cast<int>(i) >= selection.from &&
                            static_cast<int>(i) < selection.to;
      if (x >= kTextColumn && x + width <= size.width) {
        grid.Set(x, y, cluster[0], std::u32string_view(cluster).substr(1),
                 selected ? kSelection : kNormal);
      }
      column += width;
    }
  }
  const std::string status = "frame " + std::to_string(frame);
  for (int x = 0; char c : status) grid.Set(1 + x++, size.height - 1, c, {}, kMuted);
}

class Editing {
 public:
  explicit Editing(uint32_t seed) : rng_(seed) {}

  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  std::u32string Cluster() {
    const int kind = Pick(0, 19);
    if (kind == 0) return U"中";
    if (kind == 1) return U"e\u0301";
    if (kind == 2) return U" ";
    return std::u32string(1, static_cast<char32_t>(Pick('a', 'z')));
  }

  Line RandomLine(int length) {
    Line line;
    for (int i = 0; i < length; ++i) line.push_back(Cluster());
    return line;
  }

 private:
  std::mt19937 rng_;
};

TEST(RedrawTest, EditingFramesReachTheTerminalExactly) {
  const std::regex insert("\x1b\\[[0-9]*@"), remove("\x1b\\[[0-9]*P");
  int inserts = 0, deletes = 0;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    Editing edit(seed);
    Size size{edit.Pick(20, 50), edit.Pick(4, 10)};
    std::vector<Line> lines;
    for (int i = 0; i < 12; ++i) lines.push_back(edit.RandomLine(edit.Pick(0, 70)));
    int left = 0;
    Selection selection;
    CellGrid grid(size);
    Renderer renderer(ColorMode::TrueColor);
    Vterm vt(size);
    for (int frame = 0; frame < 150; ++frame) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " frame " + std::to_string(frame));
      Line& line = lines[static_cast<size_t>(edit.Pick(0, size.height - 3))];
      const int at = edit.Pick(0, static_cast<int>(line.size()));
      switch (edit.Pick(0, 9)) {
        case 0:
        case 1:
        case 2:
          for (int n = edit.Pick(1, 2); n > 0; --n) line.insert(line.begin() + at, edit.Cluster());
          break;
        case 3:
        case 4:
          if (at < static_cast<int>(line.size())) line.erase(line.begin() + at);
          break;
        case 5:
        case 6:
          left = std::max(0, left + edit.Pick(-5, 5));
          break;
        case 7:
          selection = Selection{edit.Pick(0, 5), edit.Pick(0, 10), edit.Pick(0, 30)};
          break;
        case 8:
          line = edit.RandomLine(edit.Pick(0, 70));
          break;
        default:
          if (edit.Pick(0, 4) == 0) {
            size = Size{edit.Pick(20, 50), edit.Pick(4, 10)};
            grid.Resize(size);
            vt.Resize(size);
          } else if (edit.Pick(0, 4) == 0) {
            renderer.Invalidate();
            vt.Write("\x1b[0;7;1m\x1b[2J\x1b[5;5Hjunk");
          }
          break;
      }
      DrawFrame(grid, lines, left, selection, frame);
      const CursorState cursor{true, edit.Pick(0, size.width - 1), edit.Pick(0, size.height - 1)};
      const std::string bytes = renderer.Frame(grid, cursor);
      inserts += std::regex_search(bytes, insert);
      deletes += std::regex_search(bytes, remove);
      vt.Write(bytes);
      ASSERT_EQ(vt.Diff(grid, cursor), "");
    }
  }
  // Both kinds of slide were taken on the way.
  EXPECT_GT(inserts, 0);
  EXPECT_GT(deletes, 0);
}

// What a key costs on the wire when its line is longer than the screen.
TEST(RedrawTest, MovedTextSlidesInsteadOfBeingSentAgain) {
  Editing edit(3);
  const Size size{80, 24};
  std::vector<Line> lines;
  for (int i = 0; i < 22; ++i) lines.push_back(edit.RandomLine(120));
  CellGrid grid(size);
  Renderer renderer(ColorMode::TrueColor);
  Vterm vt(size);
  DrawFrame(grid, lines, 0, {}, 0);
  vt.Write(renderer.Frame(grid, {true, 20, 5}));

  struct Step {
    const char* name;
    void (*change)(std::vector<Line>& lines, int& left);
    size_t most_bytes;
  };
  const Step steps[] = {
      {"a character typed",
       [](std::vector<Line>& l, int&) { l[4].insert(l[4].begin() + 16, U"x"); }, 64},
      {"a character deleted", [](std::vector<Line>& l, int&) { l[4].erase(l[4].begin() + 16); },
       80},
      // Every text row moves; each costs a slide and its new last cell.
      {"scrolled sideways", [](std::vector<Line>&, int& left) { ++left; }, 22 * 24},
  };
  int left = 0;
  for (int frame = 1; const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(lines, left);
    DrawFrame(grid, lines, left, {}, frame++);
    const std::string bytes = renderer.Frame(grid, {true, 20, 5});
    EXPECT_LE(bytes.size(), step.most_bytes) << bytes.substr(1);
    vt.Write(bytes);
    EXPECT_EQ(vt.Diff(grid, {true, 20, 5}), "");
  }
}

}  // namespace
}  // namespace tarvo::term
