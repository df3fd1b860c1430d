#pragma once

// The storage behind Buffer: not part of the text model's interface.
//
// The text is a sequence of leaves, each a piece (a range of UTF-8 bytes) of
// an immutable block: the block a file was loaded into, or blocks that typed,
// pasted and replaced text is appended to. The leaves sit in a treap (a
// balanced tree by random priorities, split and joined by position) whose
// nodes carry summaries: bytes, code points, line breaks and what the stretch
// does to the display column (clusters.hpp).
//
// Why this shape:
// - One copy. Loading adopts the bytes that were read: no conversion, and
//   building the tree is one counting pass. The saved text, the undo history
//   and the live text are all lists of pieces of the same blocks, so none of
//   them copies the file; a block goes when no piece points into it.
// - Any line at constant cost. A summary tells the column after a leaf from
//   the column before it (only the incoming column mod 4 matters, or nothing
//   after a line break), so the column of a position, the position of a
//   column and the start of a line are found by one descent plus a walk
//   through one leaf of at most leaf_bytes, however long the line.
// - Exact clusters across leaves. A leaf remembers the segmenter's context at
//   its start (what the leaf before left open) and where its first safe cut
//   lies; from there on its summary does not depend on its neighbours, so an
//   edit re-reads only the leaves it touches and the head of the next one.
// - Every edit is local: a split, a few new leaves, a join.

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_scan.hpp"
#include "base/function_ref.hpp"
#include "text/cluster.hpp"
#include "text/clusters.hpp"
#include "text/pieces.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::text::detail {

class Storage {
 public:
  // The largest leaf in bytes. Tests pass a few bytes to bring every leaf
  // boundary within reach of short texts; at least 4, the longest code point.
  static constexpr size_t kLeafBytes = 4096;

  explicit Storage(size_t leaf_bytes = kLeafBytes);
  // Adopts valid UTF-8 as the first block.
  explicit Storage(std::string valid_utf8, size_t leaf_bytes = kLeafBytes);

  int64_t length() const { return nodes_[root_].code_points; }
  int64_t bytes() const { return nodes_[root_].bytes; }
  int64_t lines() const { return static_cast<int64_t>(nodes_[root_].line_breaks) + 1; }

  // Positions are code-point indexes from 0 to length(), clamped by callers.
  char32_t at(int64_t pos) const;
  int64_t byteOf(int64_t pos) const;
  int64_t posOfByte(int64_t byte) const;
  int64_t lineStart(int64_t line) const;  // 0 <= line < lines()
  int64_t lineOf(int64_t pos) const;
  // The line of pos and its start, in one descent when the line starts in
  // pos's leaf.
  std::pair<int64_t, int64_t> lineAt(int64_t pos) const;
  int64_t lineEnd(int64_t line) const;

  // Display column of pos in its line: the width of the line up to pos.
  int64_t columnOf(int64_t pos) const;
  // The start of the first cluster of the line that reaches past `column`,
  // with its display column; the line's end and width if none does.
  std::pair<int64_t, int64_t> clusterAtColumn(int64_t line, int64_t column) const;
  // Start of the last cluster before pos (pos > 0), segmenting from the
  // start of pos's line; at a line start, the line break before it.
  int64_t clusterStartBefore(int64_t pos) const;
  // The end of the cluster that starts at pos when segmenting from pos.
  int64_t clusterEndFrom(int64_t pos) const;

  // Calls f for the clusters of [from, to) where `from` starts a cluster at
  // display column `column` of a line that `to` does not pass; a cluster's
  // head holds its first kClusterHead code points. Stops when f returns
  // false; returns the column after the last cluster visited.
  static constexpr size_t kClusterHead = 32;
  using ClusterSink = FunctionRef<bool(const Cluster&)>;
  int64_t forEachCluster(int64_t from, int64_t to, int64_t column, ClusterSink f) const;

  // Calls f(bytes) for the text between two byte offsets, in runs as long as
  // the storage allows (one leaf at a time when not `joined`), until f
  // returns false.
  static constexpr size_t kRunBytes = 1024 * 1024;
  using RunSink = FunctionRef<bool(std::string_view)>;
  bool forEachRun(int64_t from, int64_t to, RunSink f, bool joined = true) const;
  void appendUtf8(std::string& out, int64_t from, int64_t to) const;
  // Gives sink the UTF-8 of the whole text, leaf after leaf, until it
  // returns false; false then. Allocation-free: the leaves' own bytes.
  bool forEachUtf8Chunk(RunSink sink) const;

  // What a replacement took out, and where it was in bytes.
  struct Removed {
    Pieces pieces;
    int64_t from_byte = 0;
    int64_t to_byte = 0;
  };
  // Replaces the code points [from, to).
  Removed replace(int64_t from, int64_t to, std::string_view valid_utf8);
  Removed replace(int64_t from, int64_t to, const Pieces& inserted);

  // The whole text as pieces, neighbours that continue each other joined.
  Pieces pieces() const;
  // Whether bytes [from, to) equal `other` from byte other_from on.
  bool equals(int64_t from, int64_t to, const Snapshot& other, int64_t other_from) const;

  // Heap bytes of the tree and of the blocks its leaves point into.
  size_t memoryBytes() const;
  // Adds to `seen` the blocks the leaves point into.
  void blocks(std::vector<const Block*>& seen) const;

  // Consistency of summaries and contexts with a fresh reading (tests).
  bool checkInvariants() const;

 private:
  struct Leaf {
    Summary summary;  // of the whole leaf, met with entry
    Piece piece;
    Context entry;  // what the leaf before leaves open
    Context exit;
    uint32_t first_safe_cut = 0;  // byte offset, or the size when there is none
    Summary after_cut;            // of [first_safe_cut, end), entry-independent
  };
  // What descents read, apart from the rest: links and counts.
  struct Node {
    uint32_t left = 0;
    uint32_t right = 0;
    uint32_t prio = 0;
    uint32_t code_points = 0;  // of the subtree
    uint32_t bytes = 0;
    uint32_t line_breaks = 0;
    uint32_t own_cps = 0;  // of its leaf
    uint32_t own_bytes = 0;
    uint32_t own_lfs = 0;
  };
  struct Cold {
    Leaf leaf;
    Columns columns;  // of the subtree
    bool has_cluster_start = false;
  };
  // Where a descent stopped: a leaf and the summary of everything before it.
  struct Where {
    uint32_t node = 0;
    Summary before;
  };
  enum class By { kCps, kBytes, kLfs };

  Summary total(uint32_t n) const {
    const Node& h = nodes_[n];
    return Summary{h.bytes, h.code_points, h.line_breaks, cold_[n].has_cluster_start,
                   cold_[n].columns};
  }
  const Leaf& leaf(uint32_t n) const { return cold_[n].leaf; }
  std::string_view view(uint32_t n) const { return cold_[n].leaf.piece.view(); }

  uint32_t make(Leaf leaf);
  void release(uint32_t n);
  void update(uint32_t n);
  uint32_t join(uint32_t a, uint32_t b);
  // Puts node x in as the leaf starting at code point `at`, a leaf boundary.
  uint32_t insertAt(uint32_t t, int64_t at, uint32_t x);
  // Takes out the leaf starting at code point `at`.
  uint32_t eraseAt(uint32_t t, int64_t at);
  // Leaves whose end (or start, when by_start) lies below `at` go left.
  std::pair<uint32_t, uint32_t> split(uint32_t t, int64_t at, bool by_start);
  void collect(uint32_t t, std::vector<uint32_t>& out) const;
  uint32_t build(const std::vector<uint32_t>& nodes);
  uint32_t rightmost(uint32_t t) const;
  static void Resummarize(Leaf& leaf, const Context& entry);
  static Leaf MakeLeaf(Piece piece, const Context& entry);
  // Keeps the first `keep` bytes of the leaf.
  static void Shrink(Leaf& leaf, uint32_t keep);
  // Sets the entry of the leaves of t from the one at `at` on while they change.
  void propagate(uint32_t t, int64_t at, Context entry);
  template <class F>
  void modify(uint32_t n, int64_t pos, F&& f);
  // The leaf of node n changed: its counts and the sums above it follow.
  void setOwn(uint32_t n);
  // Grows the leaf `w` by a piece that continues it, if it has room.
  bool tryExtend(const Where& w, const Piece& piece, Removed& edit);

  // The leaf holding the code point, byte or line break `key` (from 0), or
  // the last leaf; the columns before it only when asked for.
  Where locate(By by, int64_t key, bool columns = false) const;
  Where descend(By by, int64_t key, bool columns) const;
  // Calls f(node, first byte) for the leaves of subtree t (starting at byte
  // `base`) that hold bytes of [from, to), in order, until f returns false.
  template <class F>
  bool visit(uint32_t t, int64_t base, int64_t from, int64_t to, F& f) const;
  // Offset in the leaf of `where` of the code point `pos`.
  uint32_t offsetIn(const Where& where, int64_t pos) const;
  // The leaf of code point pos and its offset there, without reading the
  // leaf when pos is a line start found lately.
  std::pair<Where, size_t> place(int64_t pos) const;
  // The leaf after (or before) the one starting at cps `start`.
  Where neighbour(const Where& where, bool next) const;

  // Line starts found lately: drawing asks for one line after another, and
  // for the start of the next to end each.
  struct LineHint {
    uint64_t version = 0;
    int64_t line = 0;
    int64_t pos = 0;
    int64_t byte = 0;
  };

  // Node 0 stands for none: its counts are 0 and its columns change nothing.
  // The leaf located last by code point.
  struct Finger {
    uint64_t version = 0;
    Where where;
    bool columns = false;
  };

  std::vector<Node> nodes_ = std::vector<Node>(1);
  std::vector<Cold> cold_ = std::vector<Cold>(1);
  uint64_t version_ = 1;       // changes with every edit
  mutable LineHint hints_[2];  // the latest first
  mutable Finger finger_;
  std::vector<uint32_t> free_;
  uint32_t root_ = 0;
  uint64_t seed_ = 0x9E3779B97F4A7C15ull;
  AddBlocks added_;
  size_t leaf_bytes_;
};

}  // namespace tarvo::text::detail
