// Buffer geometry: clusters, lines, display columns and cursor movement.
#include <algorithm>

#include "text/buffer.hpp"
#include "unicode/grapheme.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::text {
namespace {

// Whatever came before, a cluster boundary lies between an ASCII code point
// and a printable ASCII one, and segmenting can restart there.
bool SafeRestart(char32_t before, char32_t at) {
  return before < 0x80 && unicode::IsLoneAscii(at);
}

}  // namespace

Column Width(std::u32string_view text) {
  return unicode::TextWidth(text);
}

Column Width(std::string_view utf8) {
  if (unicode::IsValidUtf8(utf8)) return unicode::TextWidth(unicode::DecodeUtf8(utf8));
  return unicode::TextWidth(unicode::DecodeUtf8(unicode::Sanitize(utf8)));
}

Column Buffer::widthOf(int64_t from, int64_t to) const {
  int64_t sum = 0;
  ForEachCluster(from, to, [&](Pos, std::u32string_view cluster) {
    sum += unicode::LayoutWidth(cluster, sum);
    return true;
  });
  return sum;
}

Pos Buffer::Prev(Pos p) const {
  p = clamp(p);
  if (p == 0) return 0;
  if (At(p - 1) == U'\n') return p - 1;
  // Segment from the nearest point before p where a cluster surely starts:
  // the line start, or earlier ASCII text.
  Pos from = p - 1;
  while (from > 0) {
    const char32_t before = At(from - 1);
    if (before == U'\n' || SafeRestart(before, At(from))) break;
    --from;
  }
  Pos last = from;
  unicode::ClusterBreaker breaker;
  for (Pos q = from; q < p; ++q) {
    if (breaker.BreakBefore(At(q))) last = q;
  }
  return last;
}

Pos Buffer::Next(Pos p) const {
  const Pos length = Length();
  if (p >= length) return length;
  p = clamp(p);
  unicode::ClusterBreaker breaker;
  breaker.BreakBefore(At(p));
  Pos q = p + 1;
  while (q < length && !breaker.BreakBefore(At(q))) ++q;
  return q;
}

std::pair<Pos, Pos> Buffer::Bounds(Pos p) const {
  const Line line = LineOf(p);
  const Pos end = line + 1 < LineCount() ? LineStart(line + 1) - 1 : Length();
  return {LineStart(line), end};
}

std::vector<Pos> Buffer::LineStarts() const {
  std::vector<Pos> starts;
  starts.reserve(lines_.count());
  for (size_t i = 0; i < lines_.count(); ++i) starts.push_back(lines_.start(i, Length().value()));
  return starts;
}

Line Buffer::LineCount() const {
  return static_cast<int64_t>(lines_.count());
}

Pos Buffer::LineStart(Line line) const {
  const int64_t last = static_cast<int64_t>(lines_.count()) - 1;
  const int64_t i = std::clamp<int64_t>(line.value(), 0, last);
  return lines_.start(static_cast<size_t>(i), Length().value());
}

Line Buffer::LineOf(Pos p) const {
  return static_cast<int64_t>(lines_.lineOf(clamp(p).value(), Length().value()));
}

std::pair<Line, Pos> Buffer::Location() const {
  const Line line = LineOf(Cursor);
  return {line, clamp(Cursor) - LineStart(line)};
}

Column Buffer::VisualColumn() const {
  const Pos cursor = clamp(Cursor);
  return widthOf(LineStart(LineOf(cursor)).value(), cursor.value());
}

Pos Buffer::AtColumn(Line line, Column column) const {
  line = std::clamp(line, Line(0), LineCount() - 1);
  const Pos start = LineStart(line);
  const Pos end = line + 1 < LineCount() ? LineStart(line + 1) - 1 : Length();
  Pos result = end;
  int64_t sum = 0;
  ForEachCluster(start, end, [&](Pos at, std::u32string_view cluster) {
    const int64_t width = unicode::LayoutWidth(cluster, sum);
    if (sum + width > column.value()) {
      result = at;
      return false;
    }
    sum += width;
    return true;
  });
  return result;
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
