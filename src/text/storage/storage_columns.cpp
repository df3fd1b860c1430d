// The storage's columns and clusters: the cluster machine (walk.hpp) run
// from where a descent lands, through a leaf or the few a cluster spans.
#include <algorithm>

#include "text/storage/storage.hpp"
#include "unicode/ascii.hpp"
#include "unicode/grapheme.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::text::detail {

Column Storage::columnOf(Pos position) const {
  if (!tree_.root()) return 0;
  const int64_t pos = position.value();
  const Where w = locate(pos);
  const Leaf& l = leaf(w.node);
  const std::string_view v = l.bytes();
  const size_t off = offsetIn(w, pos);
  const size_t lf = v.substr(0, off).rfind('\n');
  Walk walk;
  if (lf != std::string_view::npos) {
    walk.columns.lineBreak();
    walk.run(v.substr(lf + 1, off - lf - 1));
  } else {
    // The line began in an earlier leaf: the columns up to this one.
    walk.context = l.entry;
    walk.columns = Columns::At(locate(pos, true).before.columns.apply(0));
    walk.run(v.substr(0, off));
  }
  return walk.columns.lead + walk.context.openWidth(walk.columns.lead);
}

Storage::ColumnHit Storage::clusterAtColumn(Line line_number, Column wanted) const {
  if (!tree_.root()) return {0, 0};
  const int64_t line = std::clamp<int64_t>(line_number.value(), 0, lines().value() - 1);
  const int64_t column = wanted.value();
  const Pos line_start = lineStart(line);
  // Every cluster is at least one column wide: the first reaches past 0.
  if (column <= 0) return {line_start, 0};
  // The first leaf after which the line has ended or reaches past the
  // column: (line breaks, column) only grows along the text.
  const Where w = tree_.firstPast<true>([line, column](const Summary& s) {
    return s.line_breaks > line || (s.line_breaks == line && s.columns.apply(0) > column);
  });
  return walkToColumn(w, line_start.value(), lineEnd(line).value(), column);
}

Storage::ColumnHit Storage::walkToColumn(Where w, int64_t line_start, int64_t line_end,
                                         int64_t column) const {
  const int64_t leaf_start = w.before.code_points;
  int64_t pos = leaf_start;
  size_t at = 0;
  Walk walk;
  int64_t start = -1;  // of the open cluster; -1 while it began before leaf_start
  if (line_start >= pos) {
    at = place(line_start).second;
    pos = line_start;
    walk.columns.lineBreak();
  } else {
    walk.context = leaf(w.node).entry;
    walk.columns = Columns::At(w.before.columns.apply(0));
  }
  auto open_start = [&] { return start >= 0 ? Pos(start) : clusterStartBefore(leaf_start); };
  while (pos < line_end) {
    const std::string_view v = view(w.node);
    if (at == v.size()) {
      w = neighbour(w, true);
      at = 0;
      continue;
    }
    const char32_t cp = unicode::NextCodePoint(v, at);
    const int64_t column_before = walk.columns.lead;
    const bool opened = walk.step(cp);
    if (opened) {
      if (walk.columns.lead > column) return {open_start(), column_before};
      start = pos;
    }
    ++pos;
    if (!opened || !unicode::IsPlainByte(cp)) continue;
    // Plain bytes after a plain cluster: one column each, so the column
    // either falls among them or they are passed in one step. The last may
    // still be widened by what follows, so it takes the usual path.
    const auto plain = static_cast<int64_t>(unicode::PlainBytePrefix(v.substr(at)));
    if (plain == 0) continue;
    if (walk.columns.lead + plain > column) {
      return {start + (column - walk.columns.lead), column};
    }
    walk.takePlain(v.substr(at, static_cast<size_t>(plain)));
    at += static_cast<size_t>(plain);
    pos += plain;
    start = pos - 1;
  }
  const int64_t width = walk.context.openWidth(walk.columns.lead);
  if (walk.context.count > 0 && walk.columns.lead + width > column) {
    return {open_start(), walk.columns.lead};
  }
  return {line_end, walk.columns.lead + width};
}

Column Storage::forEachClusterFrom(Line line, Column left, ClusterSink sink) const {
  line = std::clamp(line, Line(0), lines() - 1);
  const auto [start, column] = clusterAtColumn(line, std::max(Column(0), left));
  return forEachCluster(start, lineEnd(line), column, sink);
}

Column Storage::forEachClusterFrom(Line line, Pos start, Pos end, Column left,
                                   ClusterSink sink) const {
  if (left > 0) {
    const ColumnHit hit = clusterAtColumn(line, left);
    return forEachCluster(hit.start, end, hit.column, sink);
  }
  return forEachCluster(start, end, 0, sink);
}

Column Storage::forEachCluster(Pos from_pos, Pos to_pos, Column start_column,
                               ClusterSink sink) const {
  const int64_t from = from_pos.value();
  const int64_t to = to_pos.value();
  int64_t column = start_column.value();
  if (from >= to) return column;
  auto [w, at] = place(from);
  Walk walk;
  char32_t head[kClusterHead];
  int64_t start = from;
  int64_t count = 0;
  auto cluster = [&](int64_t width) {
    return Cluster{start, count, column, width,
                   std::u32string_view(head, std::min<size_t>(kClusterHead, count))};
  };
  for (int64_t pos = from; pos < to;) {
    const std::string_view v = view(w.node);
    while (at < v.size() && pos < to) {
      const char32_t cp = unicode::NextCodePoint(v, at);
      const Context before = walk.context;
      if (walk.step(cp) && pos > start) {
        const int64_t width = before.openWidth(column);
        if (!sink.each(cluster(width))) return column + width;
        column += width;
        start = pos;
        count = 0;
      }
      if (count < static_cast<int64_t>(kClusterHead)) head[count] = cp;
      ++count;
      ++pos;
      if (count != 1 || !unicode::IsPlainByte(cp)) continue;
      // Plain bytes after a plain cluster each close the one before them:
      // no decoding, no segmenting, one call for the run. The last stays
      // open, unless a TAB follows, which is a cluster of its own after
      // anything: then the run takes the last too (words between TABs).
      const size_t plain = unicode::PlainBytePrefix(v.substr(at, static_cast<size_t>(to - pos)));
      const bool tab_next =
          at + plain < v.size() && pos + static_cast<int64_t>(plain) < to && v[at + plain] == '\t';
      if (plain == 0 && !tab_next) continue;
      const size_t clusters = plain + (tab_next ? 1 : 0);
      const size_t accepted = sink.run(start, column, v.substr(at - 1, clusters));
      if (accepted < clusters) return column + static_cast<int64_t>(accepted) + 1;
      column += static_cast<int64_t>(clusters);
      walk.takePlain(v.substr(at, plain));
      pos += static_cast<int64_t>(plain);
      at += plain;
      if (tab_next) {
        walk.close();
        start = pos;
        count = 0;
      } else {
        start = pos - 1;
        head[0] = static_cast<unsigned char>(v[at - 1]);
      }
    }
    // The next leaf starts where the last one left off; one in which no
    // cluster starts only lengthens the open cluster, once its head is full.
    while (pos < to) {
      w = neighbour(w, true);
      at = 0;
      const Leaf& l = leaf(w.node);
      walk.context = l.entry;
      if (count < static_cast<int64_t>(kClusterHead) || l.summary.has_cluster_start ||
          pos + l.summary.code_points > to) {
        break;
      }
      count += l.summary.code_points;
      pos += l.summary.code_points;
      walk.context = l.exit;
    }
  }
  const int64_t width = walk.context.openWidth(column);
  sink.each(cluster(width));
  return column + width;
}

Pos Storage::clusterStartBefore(Pos position) const {
  int64_t pos = position.value();
  Where w = locate(pos - 1);
  for (;;) {
    const Leaf& l = leaf(w.node);
    const std::string_view v = l.bytes();
    const size_t end =
        pos - w.before.code_points >= l.summary.code_points ? v.size() : offsetIn(w, pos);
    // Start where clusters surely start: after a line break, at a safe cut
    // near pos, or else at the leaf's start with what the leaf before left.
    const size_t lf = v.substr(0, end).rfind('\n');
    if (lf != std::string_view::npos && lf + 1 == end) return pos - 1;
    size_t begin = lf == std::string_view::npos ? 0 : lf + 1;
    Walk walk;
    if (lf == std::string_view::npos) walk.context = l.entry;
    size_t at = PrevCodePoint(v, end);
    for (int i = 0; i < kSafeCutSearch && at > begin; ++i) {
      const size_t before = PrevCodePoint(v, at);
      if (unicode::SafeCut(unicode::CodePointAt(v, before), unicode::CodePointAt(v, at))) {
        begin = at;
        walk.context = Context{};
        break;
      }
      at = before;
    }
    int64_t p = pos - CodePointsIn(v.substr(begin, end - begin));
    int64_t last = -1;
    for (size_t i = begin; i < end; ++p) {
      if (walk.step(unicode::NextCodePoint(v, i))) last = p;
    }
    if (last >= 0) return last;
    // The cluster began in an earlier leaf: in the last one where any begins.
    do {
      w = neighbour(w, false);
    } while (!leaf(w.node).summary.has_cluster_start);
    pos = w.before.code_points + leaf(w.node).summary.code_points;
  }
}

Pos Storage::clusterEndFrom(Pos position) const {
  const int64_t pos = position.value();
  const int64_t length = this->length().value();
  if (pos >= length) return length;
  Where w = locate(pos);
  const std::string_view v = view(w.node);
  size_t at = offsetIn(w, pos);
  // Does a cluster start at pos when segmenting from the line start? Then the
  // segmentation from pos is that one, and leaves may be skipped whole.
  bool starts;
  if (v[at] == '\n') {
    starts = pos == 0 || at == 0 ? Walk{leaf(w.node).entry, {}}.step(U'\n') : v[at - 1] != '\r';
  } else if (at == 0) {
    Walk walk{leaf(w.node).entry, {}};
    starts = walk.step(unicode::CodePointAt(v, 0));
  } else if (v[at - 1] == '\n' || unicode::SafeCut(unicode::CodePointAt(v, PrevCodePoint(v, at)),
                                                   unicode::CodePointAt(v, at))) {
    starts = true;
  } else {
    starts = clusterStartBefore(pos + 1) == position;
  }
  Walk walk;
  walk.step(unicode::NextCodePoint(v, at));
  int64_t p = pos + 1;
  for (;;) {
    const std::string_view cur = view(w.node);
    while (at < cur.size()) {
      if (walk.step(unicode::NextCodePoint(cur, at))) return p;
      ++p;
    }
    if (p >= length) return length;
    w = neighbour(w, true);
    at = 0;
    if (starts) {
      while (!leaf(w.node).summary.has_cluster_start) {
        p += leaf(w.node).summary.code_points;
        if (p >= length) return length;
        w = neighbour(w, true);
      }
      walk.context = leaf(w.node).entry;
    }
  }
}

}  // namespace tarvo::text::detail
