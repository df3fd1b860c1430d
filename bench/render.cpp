// Terminal output of a 240×70 editor screen, drawn as the editor draws it:
// every frame clears the grid and sets every cell again, on an xterm. A full
// repaint, a character typed into a line, the text scrolled by one line, one
// cell recoloured far from the cursor, and a frame with nothing changed. Each iteration draws and
// renders one frame; the "bytes" counter is what one frame writes to the terminal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "term/frame/cell_grid.hpp"
#include "term/frame/renderer.hpp"
#include "term/frame/terminal_kind.hpp"

namespace {

using tarvo::term::CellGrid;
using tarvo::term::ColorMode;
using tarvo::term::CursorState;
using tarvo::term::DetectCaps;
using tarvo::term::Renderer;
using tarvo::term::Rgb;
using tarvo::term::Size;
using tarvo::term::Style;

constexpr Size kSize{240, 70};
constexpr Style kNormal{Rgb(0xdfe7f4), Rgb(0x10151e)};
constexpr Style kMuted{Rgb(0x8290a7), Rgb(0x10151e)};
constexpr Style kBar{Rgb(0xdfe7f4), Rgb(0x202d42)};
constexpr Style kAccent{Rgb(0x9dc4ff), Rgb(0x202d42)};
constexpr Style kSelection{Rgb(0xdfe7f4), Rgb(0x355587)};
constexpr int kTypingRow = 20;
constexpr int kTypingColumn = 50;

void Put(CellGrid& grid, int x, int y, std::u32string_view text, Style style) {
  for (char32_t cp : text) {
    grid.Set(x, y, cp, {}, style);
    x += grid.At(x, y).width == 2 ? 2 : 1;
  }
}

// Laid out like the editor's frame: title and status bars, a toolbar, a
// rule, a line-number gutter, text with some CJK and a selection. `typed`
// characters stand at the typing position, pushing the rest of its line on;
// the text starts at line `first` (from 0). `moved`: the text rows are told
// to have moved up by that many rows since the last frame, as the editor
// tells them when the view moves.
void DrawEditorFrame(CellGrid& grid, int typed, int first = 0, int moved = 0) {
  const int h = kSize.height;
  grid.Clear(kNormal);
  grid.MoveRows(3, h - 3, moved);
  for (int x = 0; x < kSize.width; ++x) {
    grid.Set(x, 0, U' ', {}, kBar);
    grid.Set(x, h - 2, U' ', {}, kBar);
  }
  Put(grid, 2, 0, U"TARVO  /  renderer_benchmark_sample.cpp *", kAccent);
  Put(grid, 1, 1, U" Open ^O   Save ^S   Save as F2   Find ^F   Mode F4   Help F1   Quit ^Q ",
      kMuted);
  for (int x = 1; x < kSize.width - 1; ++x) grid.Set(x, 2, U'─', {}, kMuted);
  const std::u32string line =
      U"  for (const auto& entry : table) { total += entry.weight * 3; }  // 合计权重 "
      U"sums the weights of every entry in the table, 表格中的每一项";
  for (int y = 3; y < h - 2; ++y) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%5d ", y - 2 + first);
    std::u32string number(digits, digits + std::strlen(digits));
    number += U'│';
    Put(grid, 0, y, number, y == kTypingRow ? kAccent : kMuted);
    std::u32string text = line.substr(static_cast<size_t>(y + first) % 9);
    if (y == kTypingRow) text.insert(kTypingColumn - 7, static_cast<size_t>(typed), U'x');
    Put(grid, 7, y, text, y >= 30 && y < 34 ? kSelection : kNormal);
  }
  Put(grid, 1, h - 2, U"EDIT   18:42   UTF-8 / LF", kAccent);
  Put(grid, 1, h - 1, U"Ready · F1 help · Mouse drag selects text", kMuted);
}

void FullRepaint(benchmark::State& state) {
  CellGrid grid(kSize);
  Renderer renderer(static_cast<ColorMode>(state.range(0)), DetectCaps("xterm-256color"));
  size_t bytes = 0;
  for (auto _ : state) {
    DrawEditorFrame(grid, 0);
    renderer.Invalidate();
    const std::string out = renderer.Frame(grid, {true, 50, 20});
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// A character typed in the middle of a line: the rest of the line moves on
// by one column, and so does the cursor. Typed and taken back in turn, so
// the line keeps its length.
void TypedCharacter(benchmark::State& state) {
  CellGrid grid(kSize);
  Renderer renderer(static_cast<ColorMode>(state.range(0)), DetectCaps("xterm-256color"));
  DrawEditorFrame(grid, 0);
  renderer.Frame(grid, {true, kTypingColumn, kTypingRow});
  size_t bytes = 0;
  bool typed = false;
  for (auto _ : state) {
    typed = !typed;
    DrawEditorFrame(grid, typed ? 1 : 0);
    const std::string out = renderer.Frame(grid, {true, kTypingColumn + typed, kTypingRow});
    bytes = std::max(bytes, out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The text scrolled down a line and back up in turn, the cursor's row
// staying: the terminal moves the rows, the new one and the gutters around
// the cursor are sent. Against FullRepaint, what a scroll saves. `told`:
// the grid is told which rows moved, as the editor tells it, so only the
// rows drawn differently are compared, no row digests.
void ScrollLineByLine(benchmark::State& state, bool told) {
  CellGrid grid(kSize);
  Renderer renderer(static_cast<ColorMode>(state.range(0)), DetectCaps("xterm-256color"));
  DrawEditorFrame(grid, 0);
  renderer.Frame(grid, {true, kTypingColumn, kTypingRow});
  size_t bytes = 0;
  int first = 0;
  for (auto _ : state) {
    first = 1 - first;
    DrawEditorFrame(grid, 0, first, told ? (first == 1 ? 1 : -1) : 0);
    const std::string out = renderer.Frame(grid, {true, kTypingColumn, kTypingRow});
    bytes = std::max(bytes, out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void OneLineScroll(benchmark::State& state) {
  ScrollLineByLine(state, false);
}

void OneLineScrollMoved(benchmark::State& state) {
  ScrollLineByLine(state, true);
}

// One cell changes to another colour elsewhere on the screen while the
// cursor stays put: the move there and back is paid in full.
void OneRecolouredCell(benchmark::State& state) {
  CellGrid grid(kSize);
  Renderer renderer(static_cast<ColorMode>(state.range(0)), DetectCaps("xterm-256color"));
  const CursorState cursor{true, kTypingColumn, kTypingRow};
  DrawEditorFrame(grid, 0);
  renderer.Frame(grid, cursor);
  size_t bytes = 0;
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    DrawEditorFrame(grid, 0);
    if (flip) grid.Set(130, 40, U'X', {}, kSelection);
    const std::string out = renderer.Frame(grid, cursor);
    bytes = std::max(bytes, out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void Unchanged(benchmark::State& state) {
  CellGrid grid(kSize);
  Renderer renderer(ColorMode::TrueColor, DetectCaps("xterm-256color"));
  DrawEditorFrame(grid, 0);
  renderer.Frame(grid, {true, 50, 20});
  size_t bytes = 0;
  for (auto _ : state) {
    DrawEditorFrame(grid, 0);
    const std::string out = renderer.Frame(grid, {true, 50, 20});
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void Modes(benchmark::internal::Benchmark* b) {
  b->ArgName("mode");
  for (ColorMode mode :
       {ColorMode::TrueColor, ColorMode::Palette256, ColorMode::Basic16, ColorMode::LinuxConsole}) {
    b->Arg(static_cast<int>(mode));
  }
}

BENCHMARK(FullRepaint)->Apply(Modes);
BENCHMARK(TypedCharacter)->Apply(Modes);
BENCHMARK(OneLineScroll)->Apply(Modes);
BENCHMARK(OneLineScrollMoved)->Apply(Modes);
BENCHMARK(OneRecolouredCell)->Apply(Modes);
BENCHMARK(Unchanged);

}  // namespace

BENCHMARK_MAIN();
