#include "editor/drawn_rows.hpp"

#include <algorithm>
#include <cstdlib>

namespace tarvo::editor {

std::pair<Pos, Pos> SelectedPart(std::pair<Pos, Pos> selection, Pos start, Pos end) {
  // The line break at `end` shows selected too.
  const Pos from = std::clamp(selection.first, start, end + 1) - start;
  const Pos to = std::clamp(selection.second, start, end + 1) - start;
  if (from >= to) return {0, 0};
  return {from, to};
}

void DrawnRows::BeginFrame(term::Screen& screen, term::Style default_style, bool covered,
                           const text::Buffer& buffer, TextRows text_rows) {
  const term::Size size = screen.GetSize();
  const text::Buffer::Edit edit = buffer.LastEdit();
  // A cell left blank shows the default style: a kept row would show the old.
  const bool same_screen =
      !covered && !covered_ && size == size_ && default_style == default_style_;
  const int shown = text_rows.last - text_rows.first + 1;
  const int64_t moved = (text_rows.top - text_rows_.top).value();
  const bool same_rows =
      same_screen && text_rows.first == text_rows_.first && text_rows.last == text_rows_.last;
  // Each row shows the line it showed when the view stayed and no line came
  // or went (one edit at most: more could move lines and make up the count).
  if (same_rows && moved == 0 && buffer.LineCount() == lines_ &&
      (edit.serial == serial_ || (edit.serial == serial_ + 1 && !edit.whole))) {
    screen.RowsStayed();
  }
  if (same_rows && text_rows.first >= 0 && static_cast<size_t>(text_rows.last) < rows_.size() &&
      moved != 0 && std::abs(moved) < shown) {
    const int n = static_cast<int>(moved);
    screen.MoveRows(text_rows.first, text_rows.last, n);
    // Row r shows what row r + n showed.
    const auto first = rows_.begin() + text_rows.first;
    const auto last = rows_.begin() + text_rows.last + 1;
    if (n > 0) {
      std::fill(std::move(first + n, last, first), last, RowSource{});
    } else {
      std::fill(first, std::move_backward(first, last + n, last), RowSource{});
    }
  }
  text_rows_ = text_rows;
  bool known = same_screen;
  changed_ = edit.serial != serial_;
  if (changed_) {
    known = known && edit.serial == serial_ + 1 && !edit.whole;
    from_ = edit.from;
    to_ = edit.from + edit.removed;
    shift_ = edit.inserted - edit.removed;
    same_lines_ = buffer.LineCount() == lines_;
  }
  // Rows drawn from text alone need only the screen to be as it was.
  if (!same_screen) texts_.clear();
  if (!known) rows_.clear();
  rows_.resize(static_cast<size_t>(std::max(size.height, 0)));
  texts_.resize(rows_.size());
  size_ = size;
  default_style_ = default_style;
  covered_ = covered;
  serial_ = edit.serial;
  lines_ = buffer.LineCount();
}

std::optional<RowSource> DrawnRows::kept(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return std::nullopt;
  RowSource source = rows_[static_cast<size_t>(row)];
  if (source.line < 0) return std::nullopt;
  if (!changed_ || source.end < from_) return source;
  // After the change, and still the same line when no line break came or went.
  if (same_lines_ && source.start > to_) {
    source.start += shift_;
    source.end += shift_;
    return source;
  }
  return std::nullopt;
}

std::optional<std::pair<Pos, Pos>> DrawnRows::Bounds(int row, Line line) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return std::nullopt;
  const RowSource& source = rows_[static_cast<size_t>(row)];
  if (source.line != line || line < 0) return std::nullopt;
  if (std::optional<RowSource> now = kept(row)) return std::pair{now->start, now->end};
  if (same_lines_ && from_ >= source.start && to_ <= source.end) {
    return std::pair{source.start, source.end + shift_};
  }
  return std::nullopt;
}

bool DrawnRows::KeepText(term::Screen& screen, int row, std::string_view text) {
  if (row < 0 || static_cast<size_t>(row) >= texts_.size()) return false;
  std::optional<std::string>& drawn = texts_[static_cast<size_t>(row)];
  if (drawn == text) {
    screen.KeepRow(row);
    return true;
  }
  if (drawn) {
    drawn->assign(text);
  } else {
    drawn.emplace(text);
  }
  return false;
}

bool DrawnRows::KeepLine(term::Screen& screen, int row, const RowView& view) {
  std::optional<RowSource> source = kept(row);
  // A line that lies left of the view shows blank from any column past its width.
  if (!source || source->line != view.line || source->cursor_line != view.cursor_line ||
      source->selected != SelectedPart(view.selection, source->start, source->end) ||
      (source->left != view.left && (source->width < 0 || source->width >= view.left))) {
    return false;
  }
  screen.KeepRow(row);
  source->left = view.left;
  Drawn(row, *source);
  return true;
}

void DrawnRows::Drawn(int row, const RowSource& source) {
  if (row >= 0 && static_cast<size_t>(row) < rows_.size()) rows_[static_cast<size_t>(row)] = source;
}

}  // namespace tarvo::editor
