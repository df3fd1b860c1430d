// Buffer geometry: clusters, lines, display columns and cursor movement.
#include <algorithm>

#include "text/buffer.hpp"
#include "unicode/ascii.hpp"
#include "unicode/grapheme.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::text {

Pos Buffer::Prev(Pos p) const {
  p = clamp(p);
  if (p == 0) return 0;
  return text_.clusterStartBefore(p);
}

Pos Buffer::Next(Pos p) const {
  if (p >= Length()) return Length();
  return text_.clusterEndFrom(clamp(p));
}

std::pair<Pos, Pos> Buffer::Bounds(Pos p) const {
  const auto [line, start] = text_.lineAt(clamp(p));
  return {start, text_.lineEnd(line)};
}

std::vector<Pos> Buffer::LineStarts() const {
  std::vector<Pos> starts{0};
  int64_t pos = 0;
  text_.forEachRun(0, text_.bytes(), [&](std::string_view run) {
    for (size_t i = 0; i < run.size(); ++i) {
      if (!unicode::IsUtf8Lead(run[i])) continue;
      ++pos;
      if (run[i] == '\n') starts.push_back(pos);
    }
    return true;
  });
  return starts;
}

Line Buffer::LineCount() const {
  return text_.lines();
}

Pos Buffer::LineStart(Line line) const {
  return text_.lineStart(std::clamp(line, Line(0), text_.lines() - 1));
}

Line Buffer::LineOf(Pos p) const {
  return text_.lineOf(clamp(p));
}

std::pair<Line, Pos> Buffer::Location() const {
  const Pos cursor = clamp(Cursor);
  const auto [line, start] = text_.lineAt(cursor);
  return {line, cursor - start};
}

Column Buffer::VisualColumn() const {
  return text_.columnOf(clamp(Cursor));
}

Pos Buffer::AtColumn(Line line, Column column) const {
  return text_.clusterAtColumn(line, column).start;
}

void Buffer::Move(Pos p, bool extend) {
  if (!extend) {
    Anchor = -1;
  } else if (Anchor < 0) {
    Anchor = Cursor;
  }
  Cursor = clamp(p);
}

void Buffer::Vertical(Line delta, bool extend) {
  const Line line = LineOf(Cursor);
  const Column column = VisualColumn();
  Move(AtColumn(line + delta, column), extend);
}

}  // namespace tarvo::text
