// The treap's mechanics: nodes, their sums, split, join and build.
#include "text/storage/tree.hpp"

#include <algorithm>

namespace tarvo::text::detail {

Summary Tree::total(NodeId t) const {
  const Node& node = nodes_[t];
  const Counts& c = node.subtree;
  return Summary{c.bytes, c.code_points, c.line_breaks, node.has_cluster_start, node.columns};
}

// Counts only the nodes make would append once the free list is used up: with 10 nodes, 3 free and
// 5 leaves asked for, 10 + 5 - 3 = 12 must fit.
void Tree::reserve(size_t leaves) {
  const size_t needed = nodes_.size() + leaves - std::min(leaves, free_.size());
  if (needed <= nodes_.capacity()) return;
  // An edit's few leaves still grow the arrays geometrically.
  const size_t room = std::max(needed, 2 * nodes_.capacity());
  nodes_.reserve(room);
  leaves_.reserve(room);
}

Tree::NodeId Tree::make(Leaf leaf) {
  // One xorshift64 step on the seed; the priority takes its high 32 bits.
  seed_ ^= seed_ << 13;
  seed_ ^= seed_ >> 7;
  seed_ ^= seed_ << 17;
  NodeId n;
  if (!free_.empty()) {
    n = free_.back();
    free_.pop_back();
  } else {
    n = static_cast<NodeId>(nodes_.size());
    nodes_.emplace_back();
    leaves_.emplace_back();
  }
  // A slot taken from the free list still holds its old links and sums, so it is reset before use.
  nodes_[n] = Node{};
  nodes_[n].priority = static_cast<uint32_t>(seed_ >> 32);
  leaves_[n] = std::move(leaf);
  // With both children 0, this makes the new node's subtree sums equal to its leaf's.
  leafChanged(n);
  return n;
}

void Tree::release(NodeId n) {
  // The generation moves on because a remembered descent may point at n; the node itself is reset
  // only when make reuses it.
  ++generation_;
  leaves_[n] = Leaf{};
  free_.push_back(n);
}

void Tree::leafChanged(NodeId n) {
  const Summary& own = leaves_[n].summary;
  Node& node = nodes_[n];
  node.leaf = Counts{own.code_points, own.bytes, own.line_breaks};
  node.leaf_columns = own.columns;
  node.leaf_has_cluster_start = own.has_cluster_start;
  update(n);
}

void Tree::update(NodeId n) {
  ++generation_;
  Node& node = nodes_[n];
  const Node& l = nodes_[node.left];
  const Node& r = nodes_[node.right];
  node.subtree = Counts{l.subtree.code_points + node.leaf.code_points + r.subtree.code_points,
                        l.subtree.bytes + node.leaf.bytes + r.subtree.bytes,
                        l.subtree.line_breaks + node.leaf.line_breaks + r.subtree.line_breaks};
  // The order is left, own leaf, right: Columns::Then is not commutative, since a TAB or line
  // break in one part changes what the next part does to the column.
  node.columns = Columns::Then(Columns::Then(l.columns, node.leaf_columns), r.columns);
  node.has_cluster_start =
      l.has_cluster_start || node.leaf_has_cluster_start || r.has_cluster_start;
}

// Every leaf of a must come before every leaf of b. The root with the higher priority stays on
// top, so no child outranks its parent.
Tree::NodeId Tree::join(NodeId a, NodeId b) {
  if (!a) return b;
  if (!b) return a;
  if (nodes_[a].priority > nodes_[b].priority) {
    nodes_[a].right = join(nodes_[a].right, b);
    update(a);
    return a;
  }
  nodes_[b].left = join(a, nodes_[b].left);
  update(b);
  return b;
}

// A leaf over code points [3, 7) goes left for at 5 with kByStart but right with kByEnd; for at 7
// it goes left, and for at 3 it goes right, either way.
std::pair<Tree::NodeId, Tree::NodeId> Tree::split(NodeId t, int64_t at, Split by) {
  if (!t) return {0, 0};
  const Node& node = nodes_[t];
  // Positions are relative to subtree t, so the recursion into the right subtracts `end`.
  const int64_t start = nodes_[node.left].subtree.code_points;
  const int64_t end = start + node.leaf.code_points;
  if (by == Split::kByStart ? start < at : end <= at) {
    const auto [l, r] = split(node.right, at - end, by);
    nodes_[t].right = l;
    update(t);
    return {t, r};
  }
  const auto [l, r] = split(node.left, at, by);
  nodes_[t].left = r;
  update(t);
  return {l, t};
}

Tree::NodeId Tree::insertAt(NodeId t, int64_t at, NodeId x) {
  if (!t) return x;
  // A new root here takes the leaves starting before `at` on its left and the rest, including one
  // starting at `at`, on its right.
  if (nodes_[x].priority > nodes_[t].priority) {
    const auto [l, r] = split(t, at, Split::kByStart);
    nodes_[x].left = l;
    nodes_[x].right = r;
    update(x);
    return x;
  }
  Node& node = nodes_[t];
  const int64_t start = nodes_[node.left].subtree.code_points;
  // Equal goes left, so x lands before the leaf that starts at `at`.
  if (at <= start) {
    node.left = insertAt(node.left, at, x);
  } else {
    node.right = insertAt(node.right, at - start - node.leaf.code_points, x);
  }
  update(t);
  return t;
}

// `at` must be the start of a leaf in t.
Tree::NodeId Tree::eraseAt(NodeId t, int64_t at) {
  Node& node = nodes_[t];
  const int64_t start = nodes_[node.left].subtree.code_points;
  if (at == start) {
    const NodeId rest = join(node.left, node.right);
    release(t);
    return rest;
  }
  if (at < start) {
    node.left = eraseAt(node.left, at);
  } else {
    node.right = eraseAt(node.right, at - start - node.leaf.code_points);
  }
  update(t);
  return t;
}

void Tree::collect(NodeId t, std::vector<NodeId>& out) const {
  if (!t) return;
  collect(nodes_[t].left, out);
  out.push_back(t);
  collect(nodes_[t].right, out);
}

// The right spine on a stack: each node takes the popped lower ones as its
// left subtree.
Tree::NodeId Tree::build(const std::vector<NodeId>& order) {
  // Each node popped is finished, since later nodes only go to its right on the stack, so it is
  // updated as it leaves. Ties stay on the spine, the later node becoming a right child.
  std::vector<NodeId> spine;
  for (const NodeId x : order) {
    NodeId last = 0;
    while (!spine.empty() && nodes_[spine.back()].priority < nodes_[x].priority) {
      last = spine.back();
      spine.pop_back();
      update(last);
    }
    // The old left and right links are stale from the tree the nodes came from, so both are
    // overwritten.
    nodes_[x].left = last;
    nodes_[x].right = 0;
    if (!spine.empty()) nodes_[spine.back()].right = x;
    spine.push_back(x);
  }
  NodeId root = 0;
  // The spine is finished from the bottom up, so each node's sums see its updated right child; the
  // last node popped is the root.
  while (!spine.empty()) {
    root = spine.back();
    spine.pop_back();
    update(root);
  }
  return root;
}

// Returns the last leaf of t, or 0 when t is empty.
Tree::NodeId Tree::rightmost(NodeId t) const {
  while (t && nodes_[t].right) t = nodes_[t].right;
  return t;
}

size_t Tree::memoryBytes() const {
  return nodes_.capacity() * sizeof(Node) + leaves_.capacity() * sizeof(Leaf) +
         free_.capacity() * sizeof(NodeId);
}

bool Tree::sumsAndOrderHold() const {
  std::vector<NodeId> order;
  collect(root_, order);
  for (const NodeId n : order) {
    const Node& node = nodes_[n];
    const Summary& own = leaf(n).summary;
    // The expected sum is composed from the children's cached totals, so one pass over the nodes
    // checks every level.
    const Summary sum = Summary::Then(Summary::Then(total(node.left), own), total(node.right));
    if (!(sum == total(n))) return false;
    if (node.leaf.code_points != own.code_points || node.leaf.bytes != own.bytes ||
        node.leaf.line_breaks != own.line_breaks || !(node.leaf_columns == own.columns) ||
        node.leaf_has_cluster_start != own.has_cluster_start) {
      return false;
    }
    for (const NodeId child : {node.left, node.right}) {
      if (child && nodes_[child].priority > node.priority) return false;
    }
  }
  return true;
}

}  // namespace tarvo::text::detail
