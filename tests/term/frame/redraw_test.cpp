// Frames drawn the editor's way: one grid, cleared and drawn whole every
// time, mostly as it was. The renderer sends only what changed, sliding
// rows where text moved along them, and libvterm must show every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "term/frame/cell_grid.hpp"
#include "term/frame/renderer.hpp"
#include "term/frame/terminal_kind.hpp"
#include "term/frame/vterm.hpp"

namespace tarvo::term {
namespace {

// A theme as the editor's: each style says what 16-colour terminals show.
constexpr Style kNormal{Rgb(0xdfe7f4), Rgb(0x10151e), Ansi::White, Ansi::Black};
constexpr Style kMuted{Rgb(0x8290a7), Rgb(0x10151e), Ansi::BrightBlack, Ansi::Black};
constexpr Style kBar{Rgb(0xdfe7f4), Rgb(0x202d42), Ansi::White, Ansi::Blue};
constexpr Style kAccent{Rgb(0x9dc4ff), Rgb(0x202d42), Ansi::BrightCyan, Ansi::Blue};
constexpr Style kSelection{Rgb(0xdfe7f4), Rgb(0x355587), Ansi::White, Ansi::Cyan};
constexpr int kTextColumn = 4;

// A terminal whose palette shows the theme's 16 colours as its 24-bit ones.
void PaintPalette(Vterm& vt) {
  for (const Style& style : {kNormal, kMuted, kBar, kAccent, kSelection}) {
    vt.SetPalette(static_cast<int>(style.basic_fg), style.fg);
    vt.SetPalette(static_cast<int>(style.basic_bg), style.bg);
  }
}

using Line = std::vector<std::u32string>;  // one cluster each

struct Selection {
  int row = -1;
  int from = 0, to = 0;  // clusters [from, to) of that row's line
};

// A box over the text, as a dialog draws it.
struct Dialog {
  int x = 0, y = 0, width = 0, height = 0;  // none when width is 0
};

// What a frame shows: the lines from `top` on, from display column `left`
// on, with the gutter of line `cursor_line` highlighted.
struct View {
  int top = 0, left = 0, cursor_line = 0;
  Selection selection;
  Dialog dialog;
};

// A small editor's frame: a bar with a title over it, a gutter, the lines
// shown from display column `left` on (a cluster crossing either edge of
// the text is left out), rows past the last line marked, a status row, and
// a dialog over everything. `moves` are told to the grid first, as the
// editor tells it the rows it moves with the view; whatever they are, every
// row is drawn.
void DrawFrame(CellGrid& grid, const std::vector<Line>& lines, const View& view, int frame,
               std::span<const RowScroll> moves = {}) {
  const Size size = grid.GetSize();
  grid.Clear(kNormal);
  for (const RowScroll& m : moves) grid.MoveRows(m.top, m.bottom, m.n);
  for (int x = 0; x < size.width; ++x) grid.Set(x, 0, U' ', {}, kBar);
  for (int x = 1; char32_t cp : std::u32string_view(U"title")) grid.Set(x++, 0, cp, {}, kMuted);
  for (int y = 1; y < size.height - 1; ++y) {
    const int index = view.top + y - 1;
    if (index >= static_cast<int>(lines.size())) {
      grid.Set(0, y, U'~', {}, kMuted);
      continue;
    }
    const Style gutter = index == view.cursor_line ? kAccent : kMuted;
    grid.Set(0, y, static_cast<char32_t>(U'0' + index % 10), {}, gutter);
    grid.Set(1, y, U' ', {}, gutter);
    grid.Set(2, y, U'│', {}, gutter);
    int column = 0;
    const Line& line = lines[static_cast<size_t>(index)];
    for (size_t i = 0; i < line.size(); ++i) {
      const std::u32string& cluster = line[i];
      const int width = cluster[0] == U'中' ? 2 : 1;
      const int x = column - view.left + kTextColumn;
      const bool selected = view.selection.row == index &&
                            static_cast<int>(i) >= view.selection.from &&
                            static_cast<int>(i) < view.selection.to;
      if (x >= kTextColumn && x + width <= size.width) {
        grid.Set(x, y, cluster[0], std::u32string_view(cluster).substr(1),
                 selected ? kSelection : kNormal);
      }
      column += width;
    }
  }
  const std::string status = "frame " + std::to_string(frame);
  for (int x = 0; char c : status) grid.Set(1 + x++, size.height - 1, c, {}, kMuted);
  const Dialog& d = view.dialog;
  for (int y = d.y; y < d.y + d.height; ++y) {
    for (int x = d.x; x < d.x + d.width; ++x) {
      const bool edge = y == d.y || y == d.y + d.height - 1 || x == d.x || x == d.x + d.width - 1;
      grid.Set(x, y, edge ? U'#' : U' ', {}, edge ? kAccent : kBar);
    }
  }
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

// A terminal the renderer may meet, and how libvterm stands in for it.
struct TerminalKind {
  const char* name;
  ColorMode mode;
  const char* term;  // TERM, for what the terminal can do
  bool without_bce;  // libvterm modelled as erasing in the default colours
};

constexpr TerminalKind kKinds[] = {
    {"xterm, 24-bit colours", ColorMode::TrueColor, "xterm-256color", false},
    {"xterm, 16 colours", ColorMode::Basic16, "xterm", false},
    {"Linux console", ColorMode::LinuxConsole, "linux", false},
    {"screen, no back-colour erase", ColorMode::TrueColor, "screen", true},
    {"screen, 16 colours, no back-colour erase", ColorMode::Basic16, "screen", true},
    {"a terminal of no known family", ColorMode::TrueColor, "", false},
};

// Sets up libvterm as the terminal `kind`.
void Become(Vterm& vt, const TerminalKind& kind) {
  PaintPalette(vt);
  if (kind.mode == ColorMode::LinuxConsole) vt.BoldIsBright();
  if (kind.without_bce) vt.WithoutBackColorErase();
}

TEST(RedrawTest, EditingFramesReachTheTerminalExactly) {
  const std::regex slide("\x1b\\[[0-9]*[@P]"), scroll("\x1b\\[[0-9]*[STLM]"), erase("\x1b\\[K"),
      region("\x1b\\[[0-9]+;[0-9]+r"), reset("\x1b\\[r"),
      restore(
          "\x1b"
          "8");
  for (const TerminalKind& kind : kKinds) {
    const TerminalCaps caps = DetectCaps(kind.term);
    int slides = 0, scrolls = 0, erases = 0, restores = 0;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      Editing edit(seed);
      Size size{edit.Pick(20, 50), edit.Pick(4, 14)};
      std::vector<Line> lines;
      for (int i = 0; i < 40; ++i) lines.push_back(edit.RandomLine(edit.Pick(0, 70)));
      View view;
      CellGrid grid(size);
      Renderer renderer(kind.mode, caps);
      Vterm vt(size);
      Become(vt, kind);
      for (int frame = 0; frame < 150; ++frame) {
        SCOPED_TRACE(std::string(kind.name) + " seed " + std::to_string(seed) + " frame " +
                     std::to_string(frame));
        const int text_rows = size.height - 2;
        const int last_top = view.top;
        const Size last_size = size;
        Line& line = lines[static_cast<size_t>(
            std::min(view.top + edit.Pick(0, std::max(0, text_rows - 1)), 39))];
        const int at = edit.Pick(0, static_cast<int>(line.size()));
        const auto scroll_by = [&](int rows) {
          view.top = std::clamp(view.top + rows, 0, static_cast<int>(lines.size()) - 1);
          view.cursor_line = std::clamp(view.cursor_line, view.top, view.top + text_rows - 1);
        };
        switch (edit.Pick(0, 13)) {
          case 0:
          case 1:
            for (int n = edit.Pick(1, 2); n > 0; --n)
              line.insert(line.begin() + at, edit.Cluster());
            break;
          case 2:
            if (at < static_cast<int>(line.size())) line.erase(line.begin() + at);
            break;
          case 3:
            view.left = std::max(0, view.left + edit.Pick(-5, 5));
            break;
          case 4:
            view.selection =
                Selection{view.top + edit.Pick(0, 5), edit.Pick(0, 10), edit.Pick(0, 30)};
            break;
          case 5:
            line = edit.RandomLine(edit.Pick(0, 70));
            break;
          case 6:
          case 7:
            // A line or a few, as keys and the wheel scroll.
            scroll_by(edit.Pick(0, 1) == 0 ? edit.Pick(-3, -1) : edit.Pick(1, 3));
            break;
          case 8:
            // A page, or nearly all of one, either way.
            scroll_by((edit.Pick(0, 1) == 0 ? -1 : 1) * (text_rows - edit.Pick(0, 2)));
            break;
          case 9:
            // Scrolled and slid sideways in one frame.
            scroll_by(edit.Pick(-2, 2));
            view.left = std::max(0, view.left + edit.Pick(-3, 3));
            break;
          case 10:
            view.cursor_line =
                std::clamp(view.cursor_line + edit.Pick(-2, 2), view.top, view.top + text_rows - 1);
            break;
          case 11:
            if (view.dialog.width == 0) {
              view.dialog =
                  Dialog{edit.Pick(0, size.width / 2), edit.Pick(0, size.height / 2),
                         edit.Pick(3, size.width / 2), edit.Pick(2, std::max(2, size.height / 2))};
            } else {
              view.dialog = {};
            }
            break;
          default:
            if (edit.Pick(0, 2) == 0) {
              size = Size{edit.Pick(20, 50), edit.Pick(4, 14)};
              grid.Resize(size);
              vt.Resize(size);
              view.cursor_line = std::clamp(view.cursor_line, view.top, view.top + size.height - 3);
            } else if (edit.Pick(0, 2) == 0) {
              renderer.Invalidate();
              vt.Write("\x1b[0;7;1m\x1b[2J\x1b[5;5Hjunk");
            }
            break;
        }
        // The rows told moved: mostly the text rows as the view moved, some
        // frames none, some any rows by any count (the cells drawn are the
        // same; only what is compared and scrolled differs).
        std::vector<RowScroll> moves;
        const int told = edit.Pick(0, 5);
        if (told <= 2 && size == last_size && view.top != last_top) {
          moves.push_back(RowScroll{1, size.height - 2, view.top - last_top});
        } else if (told == 3) {
          for (int n = edit.Pick(1, 2); n > 0; --n) {
            const int top = edit.Pick(0, size.height - 1);
            moves.push_back(RowScroll{top, edit.Pick(top, size.height - 1),
                                      edit.Pick(-size.height, size.height)});
          }
        }
        DrawFrame(grid, lines, view, frame, moves);
        // Some frames say their rows stayed, rightly (a view that did not
        // move) or not: only what is looked for differs.
        if (told == 4) grid.RowsStayed();
        const CursorState cursor{true, edit.Pick(0, size.width - 1), edit.Pick(0, size.height - 1)};
        const std::string bytes = renderer.Frame(grid, cursor);
        // Every scroll region set is reset within the frame.
        EXPECT_EQ(std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), region),
                                std::sregex_iterator()),
                  std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), reset),
                                std::sregex_iterator()));
        slides += std::regex_search(bytes, slide);
        scrolls += std::regex_search(bytes, scroll);
        erases += std::regex_search(bytes, erase);
        restores += std::regex_search(bytes, restore);
        vt.Write(bytes);
        ASSERT_EQ(vt.Diff(grid, cursor), "");
      }
    }
    SCOPED_TRACE(kind.name);
    // Each way of moving cells was taken where the terminal has it, and
    // only there.
    EXPECT_GT(slides, 0);
    EXPECT_EQ(scrolls > 0, caps.ScrollsRows());
    EXPECT_EQ(erases > 0, caps.back_color_erase);
    // A cursor restored with its pen: later frames, written in the pen the
    // renderer takes the terminal to have, show their colours exactly.
    EXPECT_EQ(restores > 0, caps.save_cursor);
  }
}

// A terminal that shrinks keeps its cursor's row in view its own way
// (libvterm, as xterm, scrolls the rows above it away): after a resize the
// cursor is placed anew, not moved from where it was.
TEST(RedrawTest, AResizedTerminalHasItsCursorPlacedAnew) {
  std::vector<Line> lines;
  Editing edit(7);
  for (int i = 0; i < 20; ++i) lines.push_back(edit.RandomLine(20));
  for (const Size smaller : {Size{30, 4}, Size{24, 5}}) {
    SCOPED_TRACE(smaller.height);
    Size size{30, 10};
    CellGrid grid(size);
    Renderer renderer(ColorMode::TrueColor, DetectCaps("xterm-256color"));
    Vterm vt(size);
    DrawFrame(grid, lines, {}, 0);
    vt.Write(renderer.Frame(grid, {true, 3, 8}));
    grid.Resize(smaller);
    vt.Resize(smaller);
    DrawFrame(grid, lines, {}, 1);
    vt.Write(renderer.Frame(grid, {true, 3, 2}));
    EXPECT_EQ(vt.Diff(grid, {true, 3, 2}), "");
  }
}

// The model of a terminal without back-colour erase has teeth: a renderer
// told the terminal erases in the current colours leaves the default
// background showing.
TEST(RedrawTest, ErasingOnATerminalWithoutBackColorEraseShowsItsDefault) {
  const Size size{30, 6};
  CellGrid grid(size);
  std::vector<Line> lines;
  Editing edit(5);
  for (int i = 0; i < 20; ++i) lines.push_back(edit.RandomLine(edit.Pick(0, 20)));
  for (const bool told_bce : {false, true}) {
    TerminalCaps caps = DetectCaps("screen");
    caps.back_color_erase = told_bce;
    Renderer renderer(ColorMode::TrueColor, caps);
    Vterm vt(size);
    vt.WithoutBackColorErase();
    std::string diffs;
    for (int top = 0; top < 6; ++top) {
      View view;
      view.top = top;
      DrawFrame(grid, lines, view, 0);
      vt.Write(renderer.Frame(grid, {}));
      diffs += vt.Diff(grid, {});
    }
    EXPECT_EQ(diffs.empty(), !told_bce) << diffs;
  }
}

// An xterm in 24-bit colour that shows the first frame of `count` random
// lines of up to `longest` clusters, the cursor at `cursor`.
struct ShownLines {
  ShownLines(uint32_t seed, Size size, int count, int longest, CursorState cursor)
      : grid(size), renderer(ColorMode::TrueColor, DetectCaps("xterm-256color")), vt(size) {
    Editing edit(seed);
    for (int i = 0; i < count; ++i) lines.push_back(edit.RandomLine(longest));
    DrawFrame(grid, lines, {}, 0);
    vt.Write(renderer.Frame(grid, cursor));
  }
  std::vector<Line> lines;
  CellGrid grid;
  Renderer renderer;
  Vterm vt;
};

// What a key costs on the wire when its line is longer than the screen, and
// what the view moving costs.
TEST(RedrawTest, MovedTextIsMovedInsteadOfBeingSentAgain) {
  ShownLines shown(3, {80, 24}, 60, 120, {true, 20, 5});
  auto& [lines, grid, renderer, vt] = shown;

  struct Step {
    const char* name;
    void (*change)(std::vector<Line>& lines, View& view);
    size_t most_bytes;
  };
  const Step steps[] = {
      {"a character typed",
       [](std::vector<Line>& l, View&) { l[4].insert(l[4].begin() + 16, U"x"); }, 48},
      {"a character deleted", [](std::vector<Line>& l, View&) { l[4].erase(l[4].begin() + 16); },
       48},
      // Every text row moves; each costs a slide and its new last cell.
      {"scrolled sideways", [](std::vector<Line>&, View& view) { ++view.left; }, 22 * 24},
      // The terminal moves the rows: only the new ones are sent (a tenth of
      // their cells wide or composed, each followed by a column set anew),
      // and the gutter of the cursor's line.
      {"a line down", [](std::vector<Line>&, View& view) { ++view.top; }, 300},
      {"a line up", [](std::vector<Line>&, View& view) { --view.top; }, 300},
      {"three lines down", [](std::vector<Line>&, View& view) { view.top += 3; }, 600},
  };
  View view;
  for (int frame = 1; const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(lines, view);
    DrawFrame(grid, lines, view, frame++);
    const std::string bytes = renderer.Frame(grid, {true, 20, 5});
    EXPECT_LE(bytes.size(), step.most_bytes) << bytes.substr(1);
    vt.Write(bytes);
    EXPECT_EQ(vt.Diff(grid, {true, 20, 5}), "");
  }
}

// The view a line further down moves every text row up, which the renderer
// finds and scrolls; told (wrongly) that the rows stayed, it looks for no
// scroll and sends the rows again. The terminal shows the frame either way.
TEST(RedrawTest, RowsSaidToStayAreNotLookedAtForAScroll) {
  const std::regex scroll("\x1b\\[[0-9]*[STLM]");
  for (const bool stayed : {false, true}) {
    SCOPED_TRACE(stayed ? "rows said to stay" : "nothing said");
    ShownLines shown(5, {60, 16}, 30, 50, {true, 0, 0});
    auto& [lines, grid, renderer, vt] = shown;
    View down;
    down.top = 1;
    DrawFrame(grid, lines, down, 0);
    if (stayed) grid.RowsStayed();
    const std::string bytes = renderer.Frame(grid, {true, 0, 0});
    EXPECT_EQ(std::regex_search(bytes, scroll), !stayed);
    vt.Write(bytes);
    EXPECT_EQ(vt.Diff(grid, {true, 0, 0}), "");
  }
}

}  // namespace
}  // namespace tarvo::term
