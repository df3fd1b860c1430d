#include <algorithm>
#include <charconv>
#include <climits>
#include <iterator>
#include <string>
#include <utility>

#include "editor/command_table.hpp"
#include "editor/editor.hpp"
#include "editor/layout.hpp"
#include "editor/styles.hpp"
#include "term/frame/printable.hpp"
#include "unicode/ascii.hpp"
#include "unicode/grapheme.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::editor {

namespace {

// What put draws is a one-line field: a TAB there is a control like the others.
constexpr unicode::Tabs kFieldTabs = unicode::Tabs::kAsStandIn;

// Draws one cluster `width` columns wide at (x, y); controls show as the
// stand-in so nothing raw ever reaches the terminal, and code points hidden
// beside something visible as stand-ins after it, one per run: whatever of
// the width the visible part leaves.
void DrawCluster(term::Screen& screen, int x, int y, std::u32string_view cluster, int64_t width,
                 term::Style style, unicode::Tabs tabs) {
  if (unicode::ShownAsStandIn(cluster, tabs)) {
    screen.SetCell(x, y, term::kControlStandIn, {}, style);
    return;
  }
  if (std::ranges::none_of(cluster, unicode::IsHidable)) {
    screen.SetCell(x, y, cluster[0], cluster.substr(1), style);
    return;
  }
  const std::u32string shown = unicode::ShownPart(cluster);
  const std::u32string_view visible(shown);
  screen.SetCell(x, y, visible[0], visible.substr(1), style);
  for (int64_t i = unicode::CellWidth(visible, 0, tabs); i < width; ++i) {
    screen.SetCell(x + static_cast<int>(i), y, term::kControlStandIn, {}, style);
  }
}

// Printable ASCII cells of a row, gathered left to right and set in one call
// per stretch of one style.
class AsciiRun {
 public:
  AsciiRun(term::Screen& screen, int row) : screen_(screen), row_(row) {}
  void Add(int x, char32_t c, term::Style style) {
    if (size_ > 0 &&
        (x != x_ + static_cast<int>(size_) || style != style_ || size_ == sizeof cells_)) {
      Flush();
    }
    if (size_ == 0) {
      x_ = x;
      style_ = style;
    }
    cells_[size_++] = static_cast<char>(c);
  }
  void Flush() {
    if (size_ > 0) screen_.SetAsciiCells(x_, row_, std::string_view(cells_, size_), style_);
    size_ = 0;
  }

 private:
  term::Screen& screen_;
  int row_;
  int x_ = 0;
  term::Style style_;
  size_t size_ = 0;
  char cells_[256];
};

// Box-drawing characters, one column each: set as cells, they skip the
// decoding and width look-up that put does for text in general.
constexpr char32_t kRuleChar = U'─';
constexpr char32_t kGutterBar = U'│';

void AppendNumber(std::string& out, int64_t number) {
  char digits[24];
  const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), number);
  out.append(digits, end);
}

// The line's number right-aligned in the gutter's digits and a blank; a
// number with more digits widens it, as printf's field width would.
std::string GutterNumber(Line line) {
  char digits[24];
  const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), line.value() + 1);
  const std::string_view number(digits, static_cast<size_t>(end - digits));
  std::string text(static_cast<size_t>(std::max<int64_t>(
                       0, Layout::kGutterDigits - static_cast<int64_t>(number.size()))),
                   ' ');
  text += number;
  text += ' ';
  return text;
}

}  // namespace

void Editor::put(int x, int y, std::string_view text, term::Style style) {
  const term::Size size = Screen.GetSize();
  if (y < 0 || y >= size.height) return;
  // Most of what is put is printable ASCII: a cell per byte, nothing to
  // decode. The last such byte may start a cluster with what follows.
  size_t plain = 0;
  while (plain < text.size() && unicode::IsPrintableAscii(static_cast<unsigned char>(text[plain])))
    ++plain;
  if (plain < text.size() && plain > 0) --plain;
  const int64_t plain_end = int64_t{x} + static_cast<int64_t>(plain);
  const int from = std::max(x, 0);
  const int to = static_cast<int>(std::min<int64_t>(plain_end, size.width));
  if (from < to) {
    Screen.SetAsciiCells(from, y, text.substr(static_cast<size_t>(from - x), to - from), style);
  }
  if (plain_end >= size.width) return;
  const int start = x;
  x = static_cast<int>(plain_end);
  // A name or message may hold bytes that are no UTF-8: shown as \xHH.
  const std::u32string points = unicode::DecodeUtf8(unicode::EscapeInvalid(text.substr(plain)));
  std::u32string_view rest = points;
  while (!rest.empty()) {
    const size_t length = unicode::FirstClusterLength(rest);
    const std::u32string_view cluster = rest.substr(0, length);
    rest.remove_prefix(length);
    const auto width = static_cast<int>(unicode::DisplayWidth(cluster, x - start, kFieldTabs));
    if (x >= 0 && x + width <= size.width) {
      DrawCluster(Screen, x, y, cluster, width, style, kFieldTabs);
    }
    if (x + width >= size.width) return;
    x += width;
  }
}

Column FieldWidth(std::u32string_view text) {
  return unicode::TextWidth(text, kFieldTabs);
}

void Editor::fill(int y, term::Style style, int from, int to) {
  constexpr std::string_view kBlanks = "                                ";
  to = std::min(to, Screen.GetSize().width);
  for (int x = std::max(from, 0); x < to; x += static_cast<int>(kBlanks.size())) {
    Screen.SetAsciiCells(x, y, kBlanks.substr(0, static_cast<size_t>(to - x)), style);
  }
}

namespace {

// The text of one line on its row, right of the gutter; `end` is the
// position of its line break, or the end of the text. Returns the line's
// width when all of it lies left of the view, else -1.
Column DrawLine(const Editor& e, Layout layout, int row, Line line, Pos start, Pos end,
                std::pair<Pos, Pos> selection) {
  auto selected = [&](Pos p) { return selection.first <= p && p < selection.second; };
  // Only what is on screen is segmented: the walk starts at the left edge of
  // the view and stops past the right edge.
  AsciiRun ascii(e.Screen, row);
  auto each = [&](const text::Cluster& c) {
    const int64_t width = c.width.value();
    const term::Style style = selected(c.start) ? styleSelection : styleNormal;
    const int64_t screen_x = layout.XOf(c.column, e.left);
    if (c.length == 1 && unicode::IsPrintableAscii(c.head[0])) {
      if (layout.FitsText(screen_x, 1)) ascii.Add(static_cast<int>(screen_x), c.head[0], style);
      return screen_x < layout.Width();
    }
    ascii.Flush();
    if (c.head == U"\t") {
      for (int64_t i = 0; i < width; ++i) {
        const int64_t cell = screen_x + i;
        if (layout.FitsText(cell, 1))
          e.Screen.SetCell(static_cast<int>(cell), row, U' ', {}, style);
      }
    } else if (layout.FitsText(screen_x, width)) {
      DrawCluster(e.Screen, static_cast<int>(screen_x), row, c.head, width, style,
                  unicode::Tabs::kToStop);
    }
    return screen_x < layout.Width();
  };
  // The same for a run of plain bytes, a stretch of one style at a time:
  // the bytes go to the screen as they lie in the text.
  auto run = [&](Pos first, Column column, std::string_view bytes) -> size_t {
    ascii.Flush();
    const int64_t x = layout.XOf(column, e.left);
    const auto n = static_cast<int64_t>(bytes.size());
    // Cluster by cluster, the walk takes each one left of the right edge.
    const int64_t taken = std::clamp<int64_t>(layout.Width() - x, 0, n);
    for (int64_t i = std::clamp<int64_t>(Layout::kTextColumn - x, 0, taken); i < taken;) {
      const Pos p = first + i;
      const bool in_selection = selected(p);
      const int64_t style_end = in_selection
                                    ? (selection.second - first).value()
                                    : (p < selection.first ? (selection.first - first).value() : n);
      const int64_t stop = std::min(taken, style_end);
      const term::Style style = in_selection ? styleSelection : styleNormal;
      while (i < stop) {
        int64_t printable = i;
        while (printable < stop &&
               unicode::IsPrintableAscii(static_cast<unsigned char>(bytes[printable])))
          ++printable;
        if (printable > i) {
          e.Screen.SetAsciiCells(static_cast<int>(x + i), row,
                                 bytes.substr(static_cast<size_t>(i), printable - i), style);
        }
        if (printable < stop) {
          const char32_t control = static_cast<unsigned char>(bytes[printable]);
          DrawCluster(e.Screen, static_cast<int>(x + printable), row,
                      std::u32string_view(&control, 1), 1, style, unicode::Tabs::kToStop);
          ++printable;
        }
        i = printable;
      }
    }
    return static_cast<size_t>(taken);
  };
  const Column column = e.Buffer.ForEachClusterOrRun(line, start, end, e.left, each, run);
  ascii.Flush();
  if (selected(end)) {
    const int64_t cell = layout.XOf(column, e.left);
    if (layout.FitsText(cell, 1))
      e.Screen.SetCell(static_cast<int>(cell), row, U' ', {}, styleSelection);
  }
  return column < e.left ? column : Column(-1);
}

}  // namespace

void Editor::Draw() {
  const Layout layout(Screen.GetSize());
  Screen.SetDefaultStyle(styleNormal);
  Screen.Clear();
  Screen.HideCursor();
  buttons.clear();
  // The text rows are covered by help or a dialog, or not drawn at all.
  drawn_rows.BeginFrame(Screen, styleNormal, layout.TooSmall() || help || dialog, Buffer,
                        TextRows{Layout::kFirstTextRow, layout.LastTextRow(), top});
  if (layout.TooSmall()) {
    drawTooSmall();
  } else {
    const Line cursor_line = Buffer.LineOf(Buffer.Cursor);
    drawTitle();
    drawToolbar(layout);
    drawTextRows(layout, cursor_line);
    drawStatus(layout);
    if (!drawn_rows.KeepText(Screen, layout.MessageRow(), message)) {
      put(Layout::kMessageColumn, layout.MessageRow(), message, styleMuted);
    }
    drawCursor(layout, cursor_line);
    if (help) drawHelp();
    if (dialog) drawDialog();
  }
  Screen.Show();
}

void Editor::drawTooSmall() {
  const std::string notice = "Enlarge terminal to at least " + std::to_string(Layout::kMinWidth) +
                             " x " + std::to_string(Layout::kMinHeight);
  put(Layout::kNoticeColumn, Layout::kNoticeRow, notice, styleAccent);
  put(Layout::kNoticeColumn, Layout::kQuitHintRow, "Ctrl+Q quits (unsaved changes protected)",
      styleMuted);
  if (dialog) put(Layout::kNoticeColumn, Layout::kSmallDialogRow, dialog->title, styleAccent);
}

void Editor::drawTitle() {
  std::string& title = bar_text;
  title.assign("TARVO  /  ").append(Buffer.Doc.Name);
  if (Buffer.Dirty()) title += " *";
  if (drawn_rows.KeepText(Screen, Layout::kTitleRow, title)) return;
  fill(Layout::kTitleRow, styleBar);
  put(Layout::kTitleColumn, Layout::kTitleRow, title, styleAccent);
}

// The toolbar, then the rule under it.
// Both depend on the screen's width alone.
void Editor::drawToolbar(Layout layout) {
  const bool kept = drawn_rows.KeepText(Screen, Layout::kToolbarRow, {});
  int x = Layout::kToolbarColumn;
  for (const CommandRow& entry : Commands()) {
    if (entry.label.empty()) continue;
    const int w = static_cast<int>(entry.label.size());
    if (x + w > layout.Width()) break;
    if (!kept) put(x, Layout::kToolbarRow, entry.label, styleMuted);
    buttons.push_back(Button{x, Layout::kToolbarRow, w, std::string(entry.word)});
    x += w + Layout::kToolbarGap;
  }

  if (drawn_rows.KeepText(Screen, Layout::kRuleRow, {})) return;
  for (int i = 0; i < layout.RuleLength(); ++i)
    Screen.SetCell(Layout::kRuleColumn + i, Layout::kRuleRow, kRuleChar, {}, styleMuted);
}

void Editor::drawTextRows(Layout layout, Line cursor_line) {
  const std::pair<Pos, Pos> selection = Buffer.Range();
  const Line line_count = Buffer.LineCount();
  for (int row = Layout::kFirstTextRow; row <= layout.LastTextRow(); ++row) {
    const Line line = layout.LineAt(row, top);
    if (line >= line_count) {
      put(Layout::kPastEndColumn, row, "~", styleMuted);
      drawn_rows.Drawn(row, RowSource{});
      continue;
    }
    const bool on_cursor_line = line == cursor_line;
    if (drawn_rows.KeepLine(Screen, row, RowView{line, left, on_cursor_line, selection})) continue;
    // The row typed into knows its line from the last frame.
    const std::optional<std::pair<Pos, Pos>> bounds = drawn_rows.Bounds(row, line);
    const Pos start = bounds ? bounds->first : Buffer.LineStart(line);
    const Pos end = bounds                  ? bounds->second
                    : line + 1 < line_count ? Buffer.LineStart(line + 1) - 1
                                            : Buffer.Length();
    const std::string number = GutterNumber(line);
    const term::Style style = on_cursor_line ? styleAccent : styleMuted;
    put(Layout::kGutterColumn, row, number, style);
    const int bar = Layout::kGutterColumn + static_cast<int>(number.size());
    if (bar < layout.Width()) Screen.SetCell(bar, row, kGutterBar, {}, style);
    const Column width = DrawLine(*this, layout, row, line, start, end, selection);
    drawn_rows.Drawn(row, RowSource{line, start, end, left, width, on_cursor_line,
                                    SelectedPart(selection, start, end)});
  }
}

void Editor::drawStatus(Layout layout) {
  const auto [line, code_points] = Buffer.Location();
  std::string& status = bar_text;
  status.assign(StatusLabel(Mode, Vim)).append("   ");
  AppendNumber(status, line.value() + 1);
  status += ':';
  AppendNumber(status, code_points.value() + 1);
  status.append("   ").append(Buffer.Doc.Encoding).append(" / ").append(Buffer.Doc.EOL);
  const int row = layout.StatusRow();
  if (drawn_rows.KeepText(Screen, row, status)) return;
  // A status of plain ASCII is as wide as it is long: the bar is filled
  // around it, not under it.
  const bool plain = std::all_of(status.begin(), status.end(), [](char c) {
    return unicode::IsPrintableAscii(static_cast<unsigned char>(c));
  });
  if (!plain) {
    fill(row, styleBar);
    put(Layout::kStatusColumn, row, status, styleAccent);
    return;
  }
  fill(row, styleBar, 0, Layout::kStatusColumn);
  put(Layout::kStatusColumn, row, status, styleAccent);
  fill(row, styleBar, Layout::kStatusColumn + static_cast<int>(status.size()));
}

// Shown only where the cursor is in view; the frame starts with it hidden.
void Editor::drawCursor(Layout layout, Line cursor_line) {
  const Cell cell = layout.CellOf({cursor_line, Buffer.VisualColumn()}, top, left);
  if (layout.InText(cell)) Screen.ShowCursor(static_cast<int>(cell.x), static_cast<int>(cell.y));
}

}  // namespace tarvo::editor
