// Editing the storage: replace tries the strategies for the common shapes of
// an edit, which touch one leaf and split nothing, and rebuilds the leaves
// an edit touches otherwise; then the leaves after it meet what it left open.
#include "text/storage/storage.hpp"

namespace tarvo::text::detail {

// An edit as the strategies see it: the code points [from, to) give way to
// `inserted`.
struct Storage::Splice {
  int64_t from = 0;
  int64_t to = 0;
  const Pieces& inserted;
  // `from` is 0 or where a leaf ends: `before` is that leaf (node 0 at 0),
  // `entry` what the text before leaves open and `byte` its byte offset.
  bool at_boundary = false;
  Where before;
  Context entry;
  int64_t byte = 0;
};

Storage::Removed Storage::replace(Pos from, Pos to, std::string_view valid_utf8) {
  // A list kept for its room: typing would make one for every key.
  Pieces& inserted = inserted_;
  if (!valid_utf8.empty()) inserted.push_back(added_.copy(valid_utf8));
  Removed removed = replace(from, to, inserted);
  inserted.clear();
  return removed;
}

Storage::Removed Storage::replace(Pos from, Pos to, const Pieces& inserted) {
  // What was found before the change, and during it, is stale after it.
  struct Stale {
    uint64_t& version;
    ~Stale() { ++version; }
  } stale{++version_};
  Splice s{from.value(), to.value(), inserted, false, Where{}, Context{}, 0};
  if (s.from == 0) {
    s.at_boundary = true;
  } else if (const Where w = locate(s.from - 1);
             w.before.code_points + leaf(w.node).summary.code_points == s.from) {
    s.at_boundary = true;
    s.before = w;
    s.entry = leaf(w.node).exit;
    s.byte = w.before.bytes + leaf(w.node).summary.bytes;
  }
  using Strategy = std::optional<Removed> (Storage::*)(const Splice&);
  static constexpr Strategy kStrategies[] = {&Storage::growLeaf, &Storage::dropLeaf,
                                             &Storage::trimLeafEnd, &Storage::insertLeaf};
  for (const Strategy strategy : kStrategies) {
    if (std::optional<Removed> done = (this->*strategy)(s)) return std::move(*done);
  }
  return rebuildRange(s);
}

// Typing at the end of a leaf that continues in the same block grows that
// leaf: only the new bytes are read, or the whole leaf while it has no safe
// cut yet (a leaf of one typed character has none).
std::optional<Storage::Removed> Storage::growLeaf(const Splice& s) {
  if (!s.before.node || s.from != s.to || s.inserted.size() != 1) return std::nullopt;
  const Piece& more = s.inserted[0];
  const Leaf& l = leaf(s.before.node);
  if (!Continues(l.piece, more) || l.piece.bytes + more.bytes > leaf_bytes_) return std::nullopt;
  const PackedContext exit_before = l.exit;
  PackedContext exit;
  tree_.modifyLeaf(s.from - 1, [&](Leaf& grown) {
    grown.extend(more);
    exit = grown.exit;
  });
  if (!(exit == exit_before)) propagate(s.from + CodePointsIn(more.view()), exit);
  return Removed{{}, s.byte, s.byte};
}

// A whole leaf out at a leaf boundary: no splitting.
std::optional<Storage::Removed> Storage::dropLeaf(const Splice& s) {
  if (!s.at_boundary || !s.inserted.empty() || s.from >= s.to) return std::nullopt;
  const Leaf& l = leaf(locate(s.from).node);
  if (s.from + l.summary.code_points != s.to) return std::nullopt;
  Removed removed{{l.piece}, s.byte, s.byte + l.summary.bytes};
  tree_.setRoot(tree_.eraseAt(tree_.root(), s.from));
  propagate(s.from, s.entry);
  return removed;
}

// The end of a leaf out (Backspace after typing): the leaf shrinks.
std::optional<Storage::Removed> Storage::trimLeafEnd(const Splice& s) {
  if (s.at_boundary || !s.inserted.empty() || s.from >= s.to) return std::nullopt;
  const Where w = locate(s.from);
  const Leaf& l = leaf(w.node);
  if (s.to != w.before.code_points + l.summary.code_points) return std::nullopt;
  const uint32_t keep = offsetIn(w, s.from);
  Removed removed{{SubPiece(l.piece, keep, l.piece.bytes - keep)},
                  w.before.bytes + keep,
                  w.before.bytes + l.summary.bytes};
  const PackedContext exit_before = l.exit;
  PackedContext exit;
  tree_.modifyLeaf(s.from, [&](Leaf& trimmed) {
    trimmed.trimEnd(keep);
    exit = trimmed.exit;
  });
  if (!(exit == exit_before)) propagate(s.from, exit);
  return removed;
}

// One new leaf in at a leaf boundary: no splitting.
std::optional<Storage::Removed> Storage::insertLeaf(const Splice& s) {
  if (!s.at_boundary || s.from != s.to || s.inserted.size() != 1 ||
      s.inserted[0].bytes > leaf_bytes_) {
    return std::nullopt;
  }
  Leaf l = Leaf::Read(s.inserted[0], s.entry);
  const Context exit = l.exit;
  const int64_t code_points = l.summary.code_points;
  tree_.setRoot(tree_.insertAt(tree_.root(), s.from, tree_.make(std::move(l))));
  propagate(s.from + code_points, exit);
  return Removed{{}, s.byte, s.byte};
}

Storage::Removed Storage::rebuildRange(const Splice& s) {
  const auto [left, rest] = tree_.split(tree_.root(), s.from, Tree::Split::kByEnd);
  const int64_t left_code_points = tree_.codePoints(left);
  const auto [middle, right] = tree_.split(rest, s.to - left_code_points, Tree::Split::kByStart);
  Removed removed{{}, tree_.bytes(left), 0};
  const Pieces fresh = takeOut(middle, left_code_points, s, removed);
  Context entry = left ? Context(leaf(tree_.rightmost(left)).exit) : Context{};
  const NodeId made = makeLeaves(fresh, entry);
  const int64_t after = left_code_points + tree_.codePoints(made);
  tree_.setRoot(tree_.join(tree_.join(left, made), right));
  propagate(after, entry);
  return removed;
}

Pieces Storage::takeOut(NodeId middle, int64_t start, const Splice& s, Removed& removed) {
  std::vector<NodeId> old;
  tree_.collect(middle, old);
  Pieces fresh;
  Piece tail;
  for (const NodeId n : old) {
    const Leaf& l = leaf(n);
    const int64_t end = start + l.summary.code_points;
    const size_t a = s.from > start ? l.offsetOf(s.from - start) : 0;
    const size_t b = s.to < end ? l.offsetOf(s.to - start) : l.piece.bytes;
    if (a > 0) {
      fresh.push_back(SubPiece(l.piece, 0, a));
      removed.from += static_cast<int64_t>(a);
    }
    AppendJoined(removed.pieces, SubPiece(l.piece, a, b - a));
    if (b < l.piece.bytes) tail = SubPiece(l.piece, b, l.piece.bytes - b);
    start = end;
    tree_.release(n);
  }
  removed.to = removed.from;
  for (const Piece& p : removed.pieces) removed.to += p.bytes;
  for (const Piece& p : s.inserted) AppendJoined(fresh, p);
  AppendJoined(fresh, std::move(tail));
  return fresh;
}

Storage::NodeId Storage::makeLeaves(const Pieces& pieces, Context& entry, size_t spare) {
  size_t bytes = 0;
  for (const Piece& p : pieces) bytes += p.bytes;
  Pieces parts;
  parts.reserve(bytes / leaf_bytes_ + pieces.size());
  for (const Piece& p : pieces) CutIntoLeaves(p, leaf_bytes_, parts);
  tree_.reserve(parts.size() + spare);
  std::vector<NodeId> made;
  made.reserve(parts.size());
  for (Piece& p : parts) {
    Leaf l = Leaf::Read(std::move(p), entry);
    entry = l.exit;
    made.push_back(tree_.make(std::move(l)));
  }
  return tree_.build(made);
}

void Storage::propagate(int64_t at, Context entry) {
  while (at < length().value()) {
    // Most edits leave the next leaf meeting what it met before.
    const Where next =
        tree_.firstPast<false>([at](const Summary& s) { return s.code_points > at; });
    if (leaf(next.node).entry == PackedContext(entry)) return;
    bool more = false;
    int64_t size = 0;
    tree_.modifyLeaf(at, [&](Leaf& l) {
      size = l.summary.code_points;
      l.enter(entry);
      // Without a safe cut the leaf hands on what it met.
      more = l.first_safe_cut == l.piece.bytes;
      entry = l.exit;
    });
    if (!more) return;
    at += size;
  }
}

}  // namespace tarvo::text::detail
