#include <algorithm>
#include <cstdio>

#include "editor/editor.hpp"
#include "editor/styles.hpp"
#include "term/printable.hpp"
#include "unicode/grapheme.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::editor {

namespace {

struct ToolbarEntry {
  std::string_view label;
  std::string_view action;
};

constexpr ToolbarEntry kToolbar[] = {
    {" Open ^O ", "open"}, {" Save ^S ", "save"}, {" Save as F2 ", "saveas"},
    {" Find ^F ", "find"}, {" Mode F4 ", "mode"}, {" Help F1 ", "help"},
    {" Quit ^Q ", "quit"},
};

constexpr int kMinWidth = 45;
constexpr int kMinHeight = 10;
constexpr int kGutter = 7;

// Draws one cluster at (x, y); controls show as the stand-in so nothing raw
// ever reaches the terminal.
void DrawCluster(term::Screen& screen, int x, int y, std::u32string_view cluster,
                 term::Style style) {
  if (unicode::IsControl(cluster[0])) {
    screen.SetCell(x, y, term::kControlStandIn, {}, style);
    return;
  }
  screen.SetCell(x, y, cluster[0], cluster.substr(1), style);
}

}  // namespace

void Editor::put(int x, int y, std::string_view text, term::Style style) {
  const term::Size size = Screen.GetSize();
  if (y < 0 || y >= size.height) return;
  const std::u32string points = unicode::DecodeUtf8(text);
  std::u32string_view rest = points;
  while (!rest.empty()) {
    const size_t length = unicode::FirstClusterLength(rest);
    const std::u32string_view cluster = rest.substr(0, length);
    rest.remove_prefix(length);
    const int width =
        unicode::IsControl(cluster[0]) ? 1 : std::max(1, unicode::ClusterWidth(cluster));
    if (x >= 0 && x + width <= size.width) DrawCluster(Screen, x, y, cluster, style);
    if (x + width >= size.width) return;
    x += width;
  }
}

void Editor::fill(int y, term::Style style) {
  const term::Size size = Screen.GetSize();
  for (int x = 0; x < size.width; ++x) Screen.SetCell(x, y, U' ', {}, style);
}

void Editor::Draw() {
  const term::Size size = Screen.GetSize();
  const int W = size.width;
  const int H = size.height;
  Screen.SetDefaultStyle(styleNormal);
  Screen.Clear();
  Screen.HideCursor();
  buttons.clear();

  if (W < kMinWidth || H < kMinHeight) {
    put(0, 0, "Enlarge terminal to at least 45 x 10", styleAccent);
    put(0, 2, "Ctrl+Q quits (unsaved changes protected)", styleMuted);
    if (dialog) put(0, 4, dialog->title, styleAccent);
    Screen.Show();
    return;
  }

  fill(0, styleBar);
  std::string title = "TARVO  /  " + Buffer.Doc.Name;
  if (Buffer.Dirty()) title += " *";
  put(2, 0, title, styleAccent);

  int x = 1;
  for (const ToolbarEntry& entry : kToolbar) {
    const int w = static_cast<int>(text::Width(entry.label).value());
    if (x + w > W) break;
    put(x, 1, entry.label, styleMuted);
    buttons.push_back(Button{x, 1, w, std::string(entry.action)});
    x += w + 1;
  }

  std::string rule;
  for (int i = 0; i < W - 2; ++i) rule += "─";
  put(1, 2, rule, styleMuted);

  const auto [selection_start, selection_end] = Buffer.Range();
  const Line cursor_line = Buffer.LineOf(Buffer.Cursor);
  const Line line_count = Buffer.LineCount();
  for (int row = 3; row <= H - 3; ++row) {
    const Line line = top + (row - 3);
    if (line >= line_count) {
      put(2, row, "~", styleMuted);
      continue;
    }
    char gutter[32];
    std::snprintf(gutter, sizeof gutter, "%5lld │", static_cast<long long>(line.value() + 1));
    put(0, row, gutter, line == cursor_line ? styleAccent : styleMuted);

    const Pos start = Buffer.LineStart(line);
    const Pos end = line + 1 < line_count ? Buffer.LineStart(line + 1) - 1 : Buffer.Length();
    auto selected = [&](Pos p) { return selection_start <= p && p < selection_end; };
    // Only what is on screen is segmented: the walk stops past the right edge.
    Column column = 0;
    Buffer.ForEachCluster(start, end, [&](Pos p, std::u32string_view cluster) {
      const int64_t width = unicode::LayoutWidth(cluster, column.value());
      const term::Style style = selected(p) ? styleSelection : styleNormal;
      const int64_t screen_x = column.value() - left.value() + kGutter;
      if (cluster == U"\t") {
        for (int64_t i = 0; i < width; ++i) {
          const int64_t cell = screen_x + i;
          if (cell >= kGutter && cell < W) Screen.SetCell(static_cast<int>(cell), row, U' ', {}, style);
        }
      } else if (screen_x >= kGutter && screen_x + width <= W) {
        DrawCluster(Screen, static_cast<int>(screen_x), row, cluster, style);
      }
      column += width;
      return screen_x < W;
    });
    if (selected(end)) {
      const int64_t cell = column.value() - left.value() + kGutter;
      if (cell >= kGutter && cell < W) Screen.SetCell(static_cast<int>(cell), row, U' ', {}, styleSelection);
    }
  }

  fill(H - 2, styleBar);
  const auto [line, code_points] = Buffer.Location();
  const std::string mode_label(StatusLabel(Mode, Vim));
  char position[64];
  std::snprintf(position, sizeof position, "   %lld:%lld   ",
                static_cast<long long>(line.value() + 1),
                static_cast<long long>(code_points.value() + 1));
  put(1, H - 2, mode_label + position + Buffer.Doc.Encoding + " / " + Buffer.Doc.EOL, styleAccent);

  put(1, H - 1, message, styleMuted);

  const int64_t cursor_row = (line - top).value() + 3;
  const int64_t cursor_column = (Buffer.VisualColumn() - left).value() + kGutter;
  if (cursor_row >= 3 && cursor_row <= H - 3 && cursor_column >= kGutter && cursor_column < W) {
    Screen.ShowCursor(static_cast<int>(cursor_column), static_cast<int>(cursor_row));
  }

  if (help) drawHelp();
  if (dialog) drawDialog();
  Screen.Show();
}

}  // namespace tarvo::editor
