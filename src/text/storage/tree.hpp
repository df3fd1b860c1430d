#pragma once

// The treap the leaves sit in: a binary tree ordered by position and
// balanced by random priorities, split and joined by code point. Each node
// holds one leaf and the summary of its subtree (the leaves' summaries
// composed in order, Summary::Then), so any query that a summary answers is
// one descent from the root.

#include <cstdint>
#include <utility>
#include <vector>

#include "text/storage/leaf.hpp"
#include "text/storage/walk.hpp"

namespace tarvo::text::detail {

class Tree {
 public:
  // A node by index. Node 0 stands for none: its counts are 0 and its
  // columns change nothing, so sums need no check for a missing child.
  using NodeId = uint32_t;

  // Where a descent stopped: a leaf and the summary of everything before it.
  struct Where {
    NodeId node = 0;
    Summary before;
  };

  NodeId root() const { return root_; }
  void setRoot(NodeId t) {
    root_ = t;
    ++generation_;
  }
  // Of the subtree t.
  Summary total(NodeId t) const;
  int64_t codePoints(NodeId t) const { return nodes_[t].subtree.code_points; }
  int64_t bytes(NodeId t) const { return nodes_[t].subtree.bytes; }
  int64_t lineBreaks(NodeId t) const { return nodes_[t].subtree.line_breaks; }
  const Leaf& leaf(NodeId n) const { return leaves_[n]; }

  // The one descent: the first leaf after which `past(summary of the text
  // from its start to there)` holds, with the summary before it; the last
  // leaf when no leaf is past. `past` must turn true once and stay true
  // along the text (counts and (line, column) only grow). The summaries
  // carry columns only when kColumns, which reads more of each node.
  // A leaf found is remembered until the tree changes: the queries of a
  // frame fall mostly in one leaf, which its own two ends confirm without
  // a descent (a descent on cold caches misses at every level).
  template <bool kColumns, class Past>
  Where firstPast(Past past) const;

  // Calls f(node, first byte) for the leaves that hold bytes of [from, to),
  // in order, until f returns false.
  template <class F>
  bool visitBytes(int64_t from, int64_t to, F& f) const {
    return visit(root_, 0, from, to, f);
  }

  // Changes the leaf that holds code point pos (the last leaf past the
  // end) through f(Leaf&); the sums above it follow.
  template <class F>
  void modifyLeaf(int64_t pos, F&& f) {
    modify(root_, pos, f);
  }

  // Room for `leaves` more calls of make without growing: a loaded text's
  // thousands of leaves leave no outgrown node arrays behind.
  void reserve(size_t leaves);
  // Mechanics on subtrees, each returning the root of what it made.
  NodeId make(Leaf leaf);
  void release(NodeId n);
  NodeId join(NodeId a, NodeId b);
  // Splits t into the leaves that lie before code point `at` and the rest;
  // a leaf lies before it when its end (kByEnd) or its start (kByStart) does.
  enum class Split : bool { kByEnd, kByStart };
  std::pair<NodeId, NodeId> split(NodeId t, int64_t at, Split by);
  // Puts node x in as the leaf starting at code point `at`, a leaf boundary.
  NodeId insertAt(NodeId t, int64_t at, NodeId x);
  // Takes out (and releases) the leaf starting at code point `at`.
  NodeId eraseAt(NodeId t, int64_t at);
  // The nodes of t in order.
  void collect(NodeId t, std::vector<NodeId>& out) const;
  // A subtree of these nodes in this order, in one pass.
  NodeId build(const std::vector<NodeId>& order);
  NodeId rightmost(NodeId t) const;

  // Heap bytes of the nodes (the blocks not counted).
  size_t memoryBytes() const;
  // Every node's sums are its children's and its leaf's, its copy of its
  // leaf's figures is the leaf's, and no child outranks its parent.
  bool sumsAndOrderHold() const;

 private:
  struct Counts {
    uint32_t code_points = 0;
    uint32_t bytes = 0;
    uint32_t line_breaks = 0;
  };
  // What descents and sums read, one cache line a node: the links, and the
  // counts and columns of the subtree and of the node's own leaf. A descent
  // or a change of a leaf then touches one line per level, and a node's
  // sums read only its children's nodes.
  struct alignas(64) Node {
    NodeId left = 0;
    NodeId right = 0;
    uint32_t priority = 0;
    Counts subtree;
    Counts leaf;  // its own
    Columns columns;
    Columns leaf_columns;
    bool has_cluster_start = false;  // in the subtree
    bool leaf_has_cluster_start = false;
  };
  static_assert(sizeof(Node) == 64);

  // The leaf of node n changed: its counts and its sums follow.
  void leafChanged(NodeId n);
  void update(NodeId n);
  template <class F>
  bool visit(NodeId t, int64_t base, int64_t from, int64_t to, F& f) const;
  template <class F>
  void modify(NodeId t, int64_t pos, F& f);
  // Adds to s the counts, and when kColumns the columns, of what follows it.
  template <bool kColumns>
  static void Add(Summary& s, const Counts& counts, const Columns& columns);

  std::vector<Node> nodes_ = std::vector<Node>(1);
  std::vector<Leaf> leaves_ = std::vector<Leaf>(1);  // by node
  std::vector<NodeId> free_;
  NodeId root_ = 0;
  // The last leaf a descent found, per kColumns, valid while generation_
  // (which every change of a node or of the root moves on) is what it was.
  struct Finger {
    uint64_t generation = 0;
    Where where;
  };
  mutable Finger fingers_[2];
  uint64_t generation_ = 1;
  uint64_t seed_ = 0x9E3779B97F4A7C15ull;
};

// ---------------------------------------------------------------- templates

template <bool kColumns>
void Tree::Add(Summary& s, const Counts& counts, const Columns& columns) {
  s.code_points += counts.code_points;
  s.bytes += counts.bytes;
  s.line_breaks += counts.line_breaks;
  if constexpr (kColumns) s.columns = Columns::Then(s.columns, columns);
}

template <bool kColumns, class Past>
Tree::Where Tree::firstPast(Past past) const {
  Finger& finger = fingers_[kColumns];
  if (finger.generation == generation_ && finger.where.node) {
    // Not past before it and past after it: the first leaf past, as `past`
    // only turns true once.
    const NodeId n = finger.where.node;
    Summary after = finger.where.before;
    Add<kColumns>(after, nodes_[n].leaf, nodes_[n].leaf_columns);
    if (!past(finger.where.before) && past(after)) return finger.where;
  }
  Summary before;
  for (NodeId n = root_; n;) {
    const Node& node = nodes_[n];
    Summary left = before;
    Add<kColumns>(left, nodes_[node.left].subtree, nodes_[node.left].columns);
    if (past(left)) {
      n = node.left;
      continue;
    }
    Summary after = left;
    Add<kColumns>(after, node.leaf, node.leaf_columns);
    if (!node.right || past(after)) {
      finger = Finger{generation_, Where{n, left}};
      return finger.where;
    }
    before = after;
    n = node.right;
  }
  return Where{};
}

template <class F>
bool Tree::visit(NodeId t, int64_t base, int64_t from, int64_t to, F& f) const {
  while (t) {
    const Node& node = nodes_[t];
    const int64_t start = base + nodes_[node.left].subtree.bytes;
    if (from < start && !visit(node.left, base, from, to, f)) return false;
    const int64_t end = start + node.leaf.bytes;
    if (start >= to) return true;
    if (end > from && !f(t, start)) return false;
    t = node.right;
    base = end;
  }
  return true;
}

template <class F>
void Tree::modify(NodeId t, int64_t pos, F& f) {
  const Node& node = nodes_[t];
  const int64_t start = nodes_[node.left].subtree.code_points;
  const int64_t end = start + node.leaf.code_points;
  if (pos < start) {
    modify(node.left, pos, f);
  } else if (pos < end || !node.right) {
    f(leaves_[t]);
    leafChanged(t);
    return;
  } else {
    modify(node.right, pos - end, f);
  }
  update(t);
}

}  // namespace tarvo::text::detail
