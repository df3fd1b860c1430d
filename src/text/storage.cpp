// Storage behind Buffer: blocks, pieces and the treap of summarised leaves.
#include "text/storage.hpp"

#include <algorithm>
#include <cstring>

#include "unicode/grapheme.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::text::detail {
namespace {

size_t PrevLead(std::string_view v, size_t at) {
  do {
    --at;
  } while (at > 0 && !IsLead(v[at]));
  return at;
}

char32_t Decode(std::string_view v, size_t at) {
  return unicode::NextCodePoint(v, at);
}

// Cuts p into leaves of at most `max` bytes, at code-point boundaries and,
// where one lies near, at a safe cut, so that the leaves do not depend on
// each other.
void Chop(const Piece& p, size_t max, Pieces& out) {
  const std::string_view v = p.view();
  size_t off = 0;
  while (v.size() - off > max) {
    size_t cut = off + max;
    while (cut > off && !IsLead(v[cut])) --cut;
    size_t at = cut;
    for (int i = 0; i < kSafeCutSearch && at > off; ++i) {
      const size_t before = PrevLead(v, at);
      if (before <= off) break;
      if (unicode::SafeCut(Decode(v, before), Decode(v, at))) {
        cut = at;
        break;
      }
      at = before;
    }
    out.push_back(SubPiece(p, off, cut - off));
    off = cut;
  }
  if (off < v.size()) out.push_back(SubPiece(p, off, v.size() - off));
}

}  // namespace

// ---------------------------------------------------------------- tree

Storage::Storage(size_t leaf_bytes) : leaf_bytes_(std::max<size_t>(leaf_bytes, 4)) {}

Storage::Storage(std::string valid_utf8, size_t leaf_bytes) : Storage(leaf_bytes) {
  if (valid_utf8.empty()) return;
  const auto size = static_cast<uint32_t>(valid_utf8.size());
  const Piece all{BlockRef(Block::Adopt(std::move(valid_utf8))), 0, size};
  Pieces parts;
  parts.reserve(all.bytes / leaf_bytes_ + 1);
  Chop(all, leaf_bytes_, parts);
  std::vector<uint32_t> made;
  made.reserve(parts.size());
  Context entry;
  for (Piece& p : parts) {
    Leaf l = MakeLeaf(std::move(p), entry);
    entry = l.exit;
    made.push_back(make(std::move(l)));
  }
  root_ = build(made);
}

uint32_t Storage::make(Leaf leaf) {
  seed_ ^= seed_ << 13;
  seed_ ^= seed_ >> 7;
  seed_ ^= seed_ << 17;
  uint32_t n;
  if (!free_.empty()) {
    n = free_.back();
    free_.pop_back();
  } else {
    n = static_cast<uint32_t>(nodes_.size());
    nodes_.emplace_back();
    cold_.emplace_back();
  }
  nodes_[n] = Node{};
  nodes_[n].prio = static_cast<uint32_t>(seed_ >> 32);
  cold_[n].leaf = std::move(leaf);
  setOwn(n);
  return n;
}

void Storage::release(uint32_t n) {
  cold_[n].leaf = Leaf{};
  free_.push_back(n);
}

void Storage::setOwn(uint32_t n) {
  const Summary& own = cold_[n].leaf.summary;
  Node& h = nodes_[n];
  h.own_cps = own.code_points;
  h.own_bytes = own.bytes;
  h.own_lfs = own.line_breaks;
  update(n);
}

void Storage::update(uint32_t n) {
  Node& h = nodes_[n];
  const Node& l = nodes_[h.left];
  const Node& r = nodes_[h.right];
  h.code_points = l.code_points + h.own_cps + r.code_points;
  h.bytes = l.bytes + h.own_bytes + r.bytes;
  h.line_breaks = l.line_breaks + h.own_lfs + r.line_breaks;
  Cold& c = cold_[n];
  const Cold& cl = cold_[h.left];
  const Cold& cr = cold_[h.right];
  c.columns = Columns::Then(Columns::Then(cl.columns, c.leaf.summary.columns), cr.columns);
  c.has_cluster_start =
      cl.has_cluster_start || c.leaf.summary.has_cluster_start || cr.has_cluster_start;
}

uint32_t Storage::join(uint32_t a, uint32_t b) {
  if (!a) return b;
  if (!b) return a;
  if (nodes_[a].prio > nodes_[b].prio) {
    nodes_[a].right = join(nodes_[a].right, b);
    update(a);
    return a;
  }
  nodes_[b].left = join(a, nodes_[b].left);
  update(b);
  return b;
}

std::pair<uint32_t, uint32_t> Storage::split(uint32_t t, int64_t at, bool by_start) {
  if (!t) return {0, 0};
  const Node& node = nodes_[t];
  const int64_t start = nodes_[node.left].code_points;
  const int64_t end = start + node.own_cps;
  if (by_start ? start < at : end <= at) {
    const auto [l, r] = split(node.right, at - end, by_start);
    nodes_[t].right = l;
    update(t);
    return {t, r};
  }
  const auto [l, r] = split(node.left, at, by_start);
  nodes_[t].left = r;
  update(t);
  return {l, t};
}

void Storage::collect(uint32_t t, std::vector<uint32_t>& out) const {
  if (!t) return;
  collect(nodes_[t].left, out);
  out.push_back(t);
  collect(nodes_[t].right, out);
}

// A treap of nodes in this order, in one pass: the right spine on a stack.
uint32_t Storage::build(const std::vector<uint32_t>& order) {
  std::vector<uint32_t> spine;
  for (const uint32_t x : order) {
    uint32_t last = 0;
    while (!spine.empty() && nodes_[spine.back()].prio < nodes_[x].prio) {
      last = spine.back();
      spine.pop_back();
      update(last);
    }
    nodes_[x].left = last;
    nodes_[x].right = 0;
    if (!spine.empty()) nodes_[spine.back()].right = x;
    spine.push_back(x);
  }
  uint32_t root = 0;
  while (!spine.empty()) {
    root = spine.back();
    spine.pop_back();
    update(root);
  }
  return root;
}

uint32_t Storage::rightmost(uint32_t t) const {
  while (t && nodes_[t].right) t = nodes_[t].right;
  return t;
}

void Storage::Resummarize(Leaf& l, const Context& entry) {
  l.entry = entry;
  Context head_exit;
  const Summary head = Head(l.piece.view(), l.first_safe_cut, entry, &head_exit);
  if (l.first_safe_cut < l.piece.bytes) {
    l.summary = Summary::Then(head, l.after_cut);
  } else {
    l.summary = head;
    l.exit = head_exit;
  }
}

// Only what follows the leaf's last line break is read again, as in Analyze.
void Storage::Shrink(Leaf& l, uint32_t keep) {
  if (l.first_safe_cut >= keep) {
    l = MakeLeaf(SubPiece(l.piece, 0, keep), l.entry);
    return;
  }
  const std::string_view gone = l.piece.view().substr(keep);
  l.after_cut.bytes -= static_cast<uint32_t>(gone.size());
  l.after_cut.code_points -= CodePointsIn(gone);
  l.after_cut.line_breaks -= LineBreaksIn(gone);
  l.piece.bytes = keep;
  const std::string_view rest = l.piece.view().substr(l.first_safe_cut);
  const Walk walk = WalkTail(rest);
  l.after_cut.columns = walk.columns;
  l.exit = walk.context;
  Resummarize(l, l.entry);
}

Storage::Leaf Storage::MakeLeaf(Piece piece, const Context& entry) {
  Leaf l;
  l.piece = std::move(piece);
  const Analysis a = Analyze(l.piece.view());
  l.first_safe_cut = a.first_safe_cut;
  l.after_cut = a.after_cut;
  l.exit = a.exit;
  Resummarize(l, entry);
  return l;
}

template <class F>
void Storage::modify(uint32_t n, int64_t pos, F&& f) {
  const Node& node = nodes_[n];
  const int64_t start = nodes_[node.left].code_points;
  const int64_t end = start + node.own_cps;
  if (pos < start) {
    modify(node.left, pos, f);
  } else if (pos < end || !node.right) {
    f(cold_[n].leaf);
    setOwn(n);
    return;
  } else {
    modify(node.right, pos - end, f);
  }
  update(n);
}

void Storage::propagate(uint32_t t, int64_t at, Context entry) {
  while (at < nodes_[t].code_points) {
    // Most edits leave the next leaf meeting what it met before.
    uint32_t n = t;
    int64_t base = 0;
    for (;;) {
      const Node& node = nodes_[n];
      const int64_t start = base + nodes_[node.left].code_points;
      if (at < start) {
        n = node.left;
      } else if (at == start) {
        break;
      } else {
        base = start + node.own_cps;
        n = node.right;
      }
    }
    if (leaf(n).entry == entry) return;
    bool more = false;
    int64_t size = 0;
    modify(t, at, [&](Leaf& l) {
      size = l.summary.code_points;
      Resummarize(l, entry);
      // Without a safe cut the leaf hands on what it met.
      more = l.first_safe_cut == l.piece.bytes;
      entry = l.exit;
    });
    if (!more) return;
    at += size;
  }
}

uint32_t Storage::insertAt(uint32_t t, int64_t at, uint32_t x) {
  if (!t) return x;
  if (nodes_[x].prio > nodes_[t].prio) {
    const auto [l, r] = split(t, at, true);
    nodes_[x].left = l;
    nodes_[x].right = r;
    update(x);
    return x;
  }
  Node& node = nodes_[t];
  const int64_t start = nodes_[node.left].code_points;
  if (at <= start) {
    node.left = insertAt(node.left, at, x);
  } else {
    node.right = insertAt(node.right, at - start - node.own_cps, x);
  }
  update(t);
  return t;
}

uint32_t Storage::eraseAt(uint32_t t, int64_t at) {
  Node& node = nodes_[t];
  const int64_t start = nodes_[node.left].code_points;
  if (at == start) {
    const uint32_t rest = join(node.left, node.right);
    release(t);
    return rest;
  }
  if (at < start) {
    node.left = eraseAt(node.left, at);
  } else {
    node.right = eraseAt(node.right, at - start - node.own_cps);
  }
  update(t);
  return t;
}

// ---------------------------------------------------------------- descents

Storage::Where Storage::locate(By by, int64_t key, bool columns) const {
  // A frame asks about the cursor's leaf again and again.
  if (by == By::kCps && finger_.version == version_ && (finger_.columns || !columns)) {
    const Where& w = finger_.where;
    const int64_t end = w.before.code_points + nodes_[w.node].own_cps;
    if (key >= w.before.code_points && (key < end || end == length())) return w;
  }
  if (by == By::kCps) {
    const Where w = descend(by, key, columns);
    finger_ = Finger{version_, w, columns};
    return w;
  }
  return descend(by, key, columns);
}

Storage::Where Storage::descend(By by, int64_t key, bool columns) const {
  // The leaf holding the (key + 1)th line break, or the code point or byte `key`.
  if (by == By::kLfs) --key;
  auto measure = [by](uint32_t cps, uint32_t bytes, uint32_t lfs) -> int64_t {
    return by == By::kCps ? cps : by == By::kBytes ? bytes : lfs;
  };
  Where w;
  int64_t base = 0;
  for (uint32_t n = root_; n;) {
    const Node& node = nodes_[n];
    const Node& left = nodes_[node.left];
    const int64_t mid = base + measure(left.code_points, left.bytes, left.line_breaks);
    if (key < mid) {
      n = node.left;
      continue;
    }
    w.before.code_points += left.code_points;
    w.before.bytes += left.bytes;
    w.before.line_breaks += left.line_breaks;
    if (columns) w.before.columns = Columns::Then(w.before.columns, cold_[node.left].columns);
    w.node = n;
    base = mid + measure(node.own_cps, node.own_bytes, node.own_lfs);
    if (key < base || !node.right) return w;
    w.before.code_points += node.own_cps;
    w.before.bytes += node.own_bytes;
    w.before.line_breaks += node.own_lfs;
    if (columns) w.before.columns = Columns::Then(w.before.columns, cold_[n].leaf.summary.columns);
    n = node.right;
  }
  return w;
}

uint32_t Storage::offsetIn(const Where& w, int64_t pos) const {
  const Leaf& l = leaf(w.node);
  const auto k = static_cast<uint32_t>(pos - w.before.code_points);
  return l.summary.code_points == l.summary.bytes ? k : CodePointOffset(l.piece.view(), k);
}

Storage::Where Storage::neighbour(const Where& w, bool next) const {
  if (next) {
    const int64_t end = w.before.code_points + leaf(w.node).summary.code_points;
    return end < length() ? locate(By::kCps, end) : Where{};
  }
  return w.before.code_points > 0 ? locate(By::kCps, w.before.code_points - 1) : Where{};
}

template <class F>
bool Storage::visit(uint32_t t, int64_t base, int64_t from, int64_t to, F& f) const {
  while (t) {
    const Node& node = nodes_[t];
    const int64_t start = base + nodes_[node.left].bytes;
    if (from < start && !visit(node.left, base, from, to, f)) return false;
    const int64_t end = start + node.own_bytes;
    if (start >= to) return true;
    if (end > from && !f(t, start)) return false;
    t = node.right;
    base = end;
  }
  return true;
}

// ---------------------------------------------------------------- positions and lines

char32_t Storage::at(int64_t pos) const {
  const Where w = locate(By::kCps, pos);
  return Decode(view(w.node), offsetIn(w, pos));
}

int64_t Storage::byteOf(int64_t pos) const {
  if (pos >= length()) return bytes();
  const Where w = locate(By::kCps, pos);
  return w.before.bytes + offsetIn(w, pos);
}

int64_t Storage::posOfByte(int64_t byte) const {
  if (byte >= bytes()) return length();
  const Where w = locate(By::kBytes, byte);
  return w.before.code_points +
         CodePointsIn(view(w.node).substr(0, static_cast<size_t>(byte - w.before.bytes)));
}

int64_t Storage::lineStart(int64_t line) const {
  if (line <= 0 || !root_) return 0;
  // At or a few lines after one asked for lately: read on from there.
  const LineHint* near = nullptr;
  for (const LineHint& h : hints_) {
    if (h.version == version_ && line >= h.line && line - h.line <= 4 &&
        (!near || h.line > near->line)) {
      near = &h;
    }
  }
  LineHint found{version_, line, 0, 0};
  if (near) {
    int64_t k = line - near->line;
    found.pos = near->pos;
    found.byte = near->byte;
    if (k > 0) {
      forEachRun(
          found.byte, bytes(),
          [&](std::string_view run) {
            const size_t at = NthLineBreak(run, static_cast<uint32_t>(k));
            const std::string_view read = run.substr(0, std::min(at + 1, run.size()));
            k -= LineBreaksIn(read);
            found.pos += CodePointsIn(read);
            found.byte += static_cast<int64_t>(read.size());
            return k > 0;
          },
          false);
    }
  } else {
    const Where w = locate(By::kLfs, line);
    const std::string_view v = view(w.node);
    const size_t at = NthLineBreak(v, static_cast<uint32_t>(line - w.before.line_breaks)) + 1;
    const Leaf& l = leaf(w.node);
    found.pos = w.before.code_points +
                (l.summary.code_points == l.summary.bytes ? at : CodePointsIn(v.substr(0, at)));
    found.byte = w.before.bytes + static_cast<int64_t>(at);
  }
  if (hints_[0].line != line || hints_[0].version != version_) {
    hints_[1] = hints_[0];
    hints_[0] = found;
  }
  return found.pos;
}

std::pair<Storage::Where, size_t> Storage::place(int64_t pos) const {
  for (const LineHint& h : hints_) {
    if (h.version == version_ && h.pos == pos) {
      const Where w = locate(By::kBytes, h.byte);
      return {w, static_cast<size_t>(h.byte - w.before.bytes)};
    }
  }
  const Where w = locate(By::kCps, pos);
  return {w, offsetIn(w, pos)};
}

std::pair<int64_t, int64_t> Storage::lineAt(int64_t pos) const {
  if (!root_) return {0, 0};
  const Where w = locate(By::kCps, pos);
  const Leaf& l = leaf(w.node);
  if (l.summary.line_breaks == 0) return {w.before.line_breaks, lineStart(w.before.line_breaks)};
  const std::string_view v = l.piece.view();
  const size_t off = offsetIn(w, pos);
  const size_t lf = v.substr(0, off).rfind('\n');
  if (lf == std::string_view::npos) return {w.before.line_breaks, lineStart(w.before.line_breaks)};
  const auto line = static_cast<int64_t>(w.before.line_breaks + LineBreaksIn(v.substr(0, lf + 1)));
  return {line, pos - CodePointsIn(v.substr(lf + 1, off - lf - 1))};
}

int64_t Storage::lineOf(int64_t pos) const {
  if (!root_) return 0;
  const Where w = locate(By::kCps, pos);
  if (leaf(w.node).summary.line_breaks == 0) return w.before.line_breaks;
  return w.before.line_breaks + LineBreaksIn(view(w.node).substr(0, offsetIn(w, pos)));
}

int64_t Storage::lineEnd(int64_t line) const {
  return line + 1 < lines() ? lineStart(line + 1) - 1 : length();
}

// ---------------------------------------------------------------- columns and clusters

int64_t Storage::columnOf(int64_t pos) const {
  if (!root_) return 0;
  const Where w = locate(By::kCps, pos);
  const Leaf& l = leaf(w.node);
  const std::string_view v = l.piece.view();
  const size_t off = offsetIn(w, pos);
  const size_t lf = v.substr(0, off).rfind('\n');
  Walk walk;
  if (lf != std::string_view::npos) {
    walk.columns.lineBreak();
    walk.run(v.substr(lf + 1, off - lf - 1));
  } else {
    // The line began in an earlier leaf: the columns up to this one.
    walk.context = l.entry;
    walk.columns = Columns::At(locate(By::kCps, pos, true).before.columns.apply(0));
    walk.run(v.substr(0, off));
  }
  return walk.columns.lead + walk.context.openWidth(walk.columns.lead);
}

std::pair<int64_t, int64_t> Storage::clusterAtColumn(int64_t line, int64_t column) const {
  if (!root_) return {0, 0};
  line = std::clamp<int64_t>(line, 0, lines() - 1);
  const int64_t line_start = lineStart(line);
  // Every cluster is at least one column wide: the first reaches past 0.
  if (column <= 0) return {line_start, 0};
  const int64_t line_end = lineEnd(line);
  // The first leaf after which the line has ended or reaches past the column;
  // (line breaks, column) only grows along the text.
  auto past = [&](const Summary& s) {
    return s.line_breaks > line || (s.line_breaks == line && s.columns.apply(0) > column);
  };
  Where w;
  Summary before;
  for (uint32_t n = root_; n;) {
    const Node& node = nodes_[n];
    const Summary left = Summary::Then(before, total(node.left));
    if (past(left)) {
      n = node.left;
      continue;
    }
    const Summary after = Summary::Then(left, leaf(n).summary);
    if (past(after)) {
      w = Where{n, left};
      break;
    }
    before = after;
    n = node.right;
  }
  if (!w.node) w = locate(By::kCps, length(), true);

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
  auto open_start = [&] { return start >= 0 ? start : clusterStartBefore(leaf_start); };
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
    if (!opened || !Plain(cp)) continue;
    // Plain bytes after a plain cluster: one column each, so the column
    // either falls among them or they are passed in one step. The last may
    // still be widened by what follows, so it takes the usual path.
    const auto plain = static_cast<int64_t>(PlainPrefix(v.substr(at)));
    if (plain == 0) continue;
    if (walk.columns.lead + plain > column) return {start + (column - walk.columns.lead), column};
    walk.takePlain(v.substr(at, static_cast<size_t>(plain)));
    at += static_cast<size_t>(plain);
    pos += plain;
    start = pos - 1;
  }
  const int64_t width = walk.context.openWidth(walk.columns.lead);
  if (walk.context.count > 0 && walk.columns.lead + width > column)
    return {open_start(), walk.columns.lead};
  return {line_end, walk.columns.lead + width};
}

int64_t Storage::forEachCluster(int64_t from, int64_t to, int64_t column, ClusterSink f) const {
  if (from >= to) return column;
  auto [w, at] = place(from);
  Walk walk;
  char32_t head[kClusterHead];
  int64_t start = from;
  int64_t count = 0;
  for (int64_t pos = from; pos < to;) {
    const std::string_view v = view(w.node);
    while (at < v.size() && pos < to) {
      const char32_t cp = unicode::NextCodePoint(v, at);
      const Context before = walk.context;
      if (walk.step(cp) && pos > start) {
        const int64_t width = before.openWidth(column);
        if (!f(Cluster{start, count, column, width,
                       std::u32string_view(head, std::min<size_t>(kClusterHead, count))})) {
          return column + width;
        }
        column += width;
        start = pos;
        count = 0;
      }
      if (count < static_cast<int64_t>(kClusterHead)) head[count] = cp;
      ++count;
      ++pos;
      if (count != 1 || !Plain(cp)) continue;
      // Plain bytes after a plain cluster each close the one before them:
      // no decoding, no segmenting.
      const size_t plain = PlainPrefix(v.substr(at, static_cast<size_t>(to - pos)));
      for (size_t i = 0; i < plain; ++i) {
        if (!f(Cluster{start, 1, column, 1, std::u32string_view(head, 1)})) return column + 1;
        ++column;
        start = pos++;
        head[0] = static_cast<unsigned char>(v[at + i]);
      }
      walk.takePlain(v.substr(at, plain));
      at += plain;
    }
    // The next leaf starts where the last one left off; one in which no
    // cluster starts only lengthens the open cluster, once its head is full.
    while (pos < to) {
      w = neighbour(w, true);
      at = 0;
      const Leaf& l = leaf(w.node);
      walk.context = l.entry;
      if (count < static_cast<int64_t>(kClusterHead) || l.summary.has_cluster_start ||
          pos + l.summary.code_points > to)
        break;
      count += l.summary.code_points;
      pos += l.summary.code_points;
      walk.context = l.exit;
    }
  }
  const int64_t width = walk.context.openWidth(column);
  f(Cluster{start, count, column, width,
            std::u32string_view(head, std::min<size_t>(kClusterHead, count))});
  return column + width;
}

int64_t Storage::clusterStartBefore(int64_t pos) const {
  Where w = locate(By::kCps, pos - 1);
  for (;;) {
    const Leaf& l = leaf(w.node);
    const std::string_view v = l.piece.view();
    const size_t end =
        pos - w.before.code_points >= l.summary.code_points ? v.size() : offsetIn(w, pos);
    // Start where clusters surely start: after a line break, at a safe cut
    // near pos, or else at the leaf's start with what the leaf before left.
    const size_t lf = v.substr(0, end).rfind('\n');
    if (lf != std::string_view::npos && lf + 1 == end) return pos - 1;
    size_t begin = lf == std::string_view::npos ? 0 : lf + 1;
    Walk walk;
    if (lf == std::string_view::npos) walk.context = l.entry;
    size_t at = PrevLead(v, end);
    for (int i = 0; i < kSafeCutSearch && at > begin; ++i) {
      const size_t before = PrevLead(v, at);
      if (unicode::SafeCut(Decode(v, before), Decode(v, at))) {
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
    pos = w.before.code_points;
    do {
      w = neighbour(w, false);
    } while (!leaf(w.node).summary.has_cluster_start);
    pos = w.before.code_points + leaf(w.node).summary.code_points;
  }
}

int64_t Storage::clusterEndFrom(int64_t pos) const {
  const int64_t length = this->length();
  if (pos >= length) return length;
  Where w = locate(By::kCps, pos);
  const std::string_view v = view(w.node);
  size_t at = offsetIn(w, pos);
  // Does a cluster start at pos when segmenting from the line start? Then the
  // segmentation from pos is that one, and leaves may be skipped whole.
  bool starts;
  if (v[at] == '\n') {
    starts = pos == 0 || at == 0 ? Walk{leaf(w.node).entry, {}}.step(U'\n') : v[at - 1] != '\r';
  } else if (at == 0) {
    Walk walk{leaf(w.node).entry, {}};
    starts = walk.step(Decode(v, 0));
  } else if (v[at - 1] == '\n' || unicode::SafeCut(Decode(v, PrevLead(v, at)), Decode(v, at))) {
    starts = true;
  } else {
    starts = clusterStartBefore(pos + 1) == pos;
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

// ---------------------------------------------------------------- bytes

bool Storage::forEachRun(int64_t from, int64_t to, RunSink f, bool joined) const {
  if (from >= to) return true;
  // Consecutive leaves that continue each other in one block form one run.
  const char* run = nullptr;
  size_t run_size = 0;
  auto leaf_run = [&](uint32_t n, int64_t start) {
    const std::string_view v = view(n);
    const auto skip = static_cast<size_t>(std::max<int64_t>(0, from - start));
    const size_t take = std::min<size_t>(v.size(), static_cast<size_t>(to - start)) - skip;
    const char* p = v.data() + skip;
    // Joined runs stay short enough for a search to stop early.
    if (joined && run && run + run_size == p && run_size < kRunBytes) {
      run_size += take;
      return true;
    }
    if (run && !f(std::string_view(run, run_size))) return false;
    run = p;
    run_size = take;
    return true;
  };
  if (!visit(root_, 0, from, to, leaf_run)) return false;
  return !run || f(std::string_view(run, run_size));
}

void Storage::appendUtf8(std::string& out, int64_t from, int64_t to) const {
  forEachRun(byteOf(from), byteOf(to), [&](std::string_view run) {
    out.append(run);
    return true;
  });
}

bool Storage::forEachUtf8Chunk(RunSink sink) const {
  auto each = [&](uint32_t n, int64_t) { return sink(view(n)); };
  return visit(root_, 0, 0, bytes(), each);
}

Pieces Storage::pieces() const {
  std::vector<uint32_t> order;
  collect(root_, order);
  Pieces out;
  for (const uint32_t n : order) AppendJoined(out, leaf(n).piece);
  return out;
}

bool Storage::equals(int64_t from, int64_t to, const Snapshot& other, int64_t other_from) const {
  if (from >= to) return true;
  size_t i = other.pieceAt(other_from);
  size_t in = static_cast<size_t>(other_from - other.start(i));
  return forEachRun(from, to, [&](std::string_view run) {
    while (!run.empty()) {
      const std::string_view o = other.pieces()[i].view().substr(in);
      const size_t n = std::min(run.size(), o.size());
      // The same bytes of the same block need no comparing.
      if (run.data() != o.data() && std::memcmp(run.data(), o.data(), n) != 0) return false;
      run.remove_prefix(n);
      in += n;
      if (in == other.pieces()[i].bytes) {
        ++i;
        in = 0;
      }
    }
    return true;
  });
}

// ---------------------------------------------------------------- editing

Storage::Removed Storage::replace(int64_t from, int64_t to, std::string_view valid_utf8) {
  Pieces inserted;
  if (!valid_utf8.empty()) inserted.push_back(added_.copy(valid_utf8));
  return replace(from, to, inserted);
}

// Typing at the end of a leaf that continues in the same block grows that
// leaf: only the new bytes are read, or the whole leaf while it has no safe
// cut yet (a leaf of one typed character has none).
bool Storage::tryExtend(const Where& w, const Piece& piece, Removed& edit) {
  const Leaf& l = leaf(w.node);
  if (!Continues(l.piece, piece) || l.piece.bytes + piece.bytes > leaf_bytes_) return false;
  const int64_t at = w.before.code_points + l.summary.code_points;
  edit.from_byte = edit.to_byte = w.before.bytes + l.summary.bytes;
  const Context before = l.exit;
  Context exit;
  modify(root_, at - 1, [&](Leaf& grown) {
    if (grown.first_safe_cut == grown.piece.bytes) {
      Piece whole = grown.piece;
      whole.bytes += piece.bytes;
      grown = MakeLeaf(std::move(whole), grown.entry);
    } else {
      const Summary more = Continue(piece.view(), &grown.exit);
      grown.piece.bytes += piece.bytes;
      grown.after_cut = Summary::Then(grown.after_cut, more);
      grown.summary = Summary::Then(grown.summary, more);
    }
    exit = grown.exit;
  });
  if (!(exit == before)) propagate(root_, at + CodePointsIn(piece.view()), exit);
  return true;
}

Storage::Removed Storage::replace(int64_t from, int64_t to, const Pieces& inserted) {
  // What was found before the change, and during it, is stale after it.
  struct Stale {
    uint64_t& version;
    ~Stale() { ++version; }
  } stale{++version_};
  Removed edit;
  // The leaf before `from`, when `from` is where it ends.
  Where before;
  if (from > 0) {
    before = locate(By::kCps, from - 1);
    if (before.before.code_points + leaf(before.node).summary.code_points != from) before = Where{};
  }
  const bool boundary = from == 0 || before.node;
  if (before.node && from == to && inserted.size() == 1 && tryExtend(before, inserted[0], edit)) {
    return edit;
  }
  // A whole leaf out, or one new leaf in, at a leaf boundary: no splitting.
  const Context entry_at = before.node ? leaf(before.node).exit : Context{};
  const int64_t byte_at = before.node ? before.before.bytes + leaf(before.node).summary.bytes : 0;
  if (boundary && inserted.empty() && from < to) {
    const Where at = locate(By::kCps, from);
    if (from + leaf(at.node).summary.code_points == to) {
      edit.pieces.push_back(leaf(at.node).piece);
      edit.from_byte = byte_at;
      edit.to_byte = byte_at + leaf(at.node).summary.bytes;
      root_ = eraseAt(root_, from);
      propagate(root_, from, entry_at);
      return edit;
    }
  }
  // The end of a leaf out (Backspace after typing): the leaf shrinks.
  if (!boundary && inserted.empty() && from < to) {
    const Where at = locate(By::kCps, from);
    const Leaf& l = leaf(at.node);
    if (to == at.before.code_points + l.summary.code_points) {
      const uint32_t keep = offsetIn(at, from);
      edit.pieces.push_back(SubPiece(l.piece, keep, l.piece.bytes - keep));
      edit.from_byte = at.before.bytes + keep;
      edit.to_byte = at.before.bytes + l.summary.bytes;
      const Context old_exit = l.exit;
      Context exit;
      modify(root_, from, [&](Leaf& shrunk) {
        Shrink(shrunk, keep);
        exit = shrunk.exit;
      });
      if (!(exit == old_exit)) propagate(root_, from, exit);
      return edit;
    }
  }
  if (boundary && from == to && inserted.size() == 1 && inserted[0].bytes <= leaf_bytes_) {
    edit.from_byte = edit.to_byte = byte_at;
    Leaf l = MakeLeaf(inserted[0], entry_at);
    const Context exit = l.exit;
    const int64_t cps = l.summary.code_points;
    root_ = insertAt(root_, from, make(std::move(l)));
    propagate(root_, from + cps, exit);
    return edit;
  }

  const auto [left, rest] = split(root_, from, false);
  const int64_t left_cps = nodes_[left].code_points;
  const auto [middle, right] = split(rest, to - left_cps, true);

  // The new leaves: what stays of the first and last leaf of the middle,
  // with the inserted pieces between.
  std::vector<uint32_t> old;
  collect(middle, old);
  Pieces fresh;
  Piece tail;
  int64_t start = left_cps;
  edit.from_byte = nodes_[left].bytes;
  for (const uint32_t n : old) {
    const Leaf& l = leaf(n);
    const std::string_view v = l.piece.view();
    const int64_t end = start + l.summary.code_points;
    const bool ascii = l.summary.code_points == l.summary.bytes;
    auto offset = [&](int64_t pos) {
      const auto k = static_cast<uint32_t>(pos - start);
      return ascii ? k : CodePointOffset(v, k);
    };
    const size_t a = from > start ? offset(from) : 0;
    const size_t b = to < end ? offset(to) : v.size();
    if (a > 0) {
      fresh.push_back(SubPiece(l.piece, 0, a));
      edit.from_byte += static_cast<int64_t>(a);
    }
    AppendJoined(edit.pieces, SubPiece(l.piece, a, b - a));
    if (b < v.size()) tail = SubPiece(l.piece, b, v.size() - b);
    start = end;
    release(n);
  }
  edit.to_byte = edit.from_byte;
  for (const Piece& p : edit.pieces) edit.to_byte += p.bytes;
  for (const Piece& p : inserted) AppendJoined(fresh, p);
  if (tail.bytes) AppendJoined(fresh, std::move(tail));

  Pieces parts;
  for (const Piece& p : fresh) Chop(p, leaf_bytes_, parts);
  Context entry = left ? leaf(rightmost(left)).exit : Context{};
  std::vector<uint32_t> made;
  made.reserve(parts.size());
  for (Piece& p : parts) {
    Leaf l = MakeLeaf(std::move(p), entry);
    entry = l.exit;
    made.push_back(make(std::move(l)));
  }
  const uint32_t middle_new = build(made);
  propagate(right, 0, entry);
  root_ = join(join(left, middle_new), right);
  return edit;
}

// ---------------------------------------------------------------- accounting

void Storage::blocks(std::vector<const Block*>& seen) const {
  std::vector<uint32_t> order;
  collect(root_, order);
  for (const uint32_t n : order) seen.push_back(leaf(n).piece.block.get());
  if (added_.current()) seen.push_back(added_.current());
}

size_t Storage::memoryBytes() const {
  std::vector<const Block*> seen;
  blocks(seen);
  std::sort(seen.begin(), seen.end());
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  size_t total = nodes_.capacity() * sizeof(Node) + cold_.capacity() * sizeof(Cold) +
                 free_.capacity() * sizeof(uint32_t);
  for (const Block* b : seen) total += b->capacity();
  return total;
}

bool Storage::checkInvariants() const {
  std::vector<uint32_t> order;
  collect(root_, order);
  Context entry;
  for (const uint32_t n : order) {
    const Leaf& l = leaf(n);
    if (l.piece.bytes == 0 || l.piece.bytes > leaf_bytes_) return false;
    if (!(l.entry == entry)) return false;
    Leaf fresh = MakeLeaf(l.piece, entry);
    if (!(fresh.summary == l.summary) || !(fresh.exit == l.exit) ||
        fresh.first_safe_cut != l.first_safe_cut)
      return false;
    entry = l.exit;
  }
  for (const uint32_t n : order) {
    const Node& node = nodes_[n];
    const Summary sum =
        Summary::Then(Summary::Then(total(node.left), leaf(n).summary), total(node.right));
    if (!(sum == total(n))) return false;
    if (node.own_cps != leaf(n).summary.code_points || node.own_bytes != leaf(n).summary.bytes ||
        node.own_lfs != leaf(n).summary.line_breaks) {
      return false;
    }
  }
  return true;
}

}  // namespace tarvo::text::detail
