#pragma once

// The storage behind Buffer: not part of the text model's interface.
//
// MODEL. The text is a sequence of leaves (leaf.hpp), each a piece of an
// immutable block (pieces.hpp): the block a file was loaded into, or blocks
// that typed, pasted and replaced text is appended to. The leaves sit in a
// treap (tree.hpp) whose nodes carry summaries (summary.hpp): bytes, code
// points, line breaks and what the stretch does to the display column. A
// summary is a monoid under Summary::Then, so a subtree's summary is its
// leaves' composed in order, and one descent by a predicate on the summary
// answers every query by position, byte, line or (line, column).
//
// INVARIANTS (checkInvariants checks 1 to 4):
// 1. Every leaf holds 1 to leaf_bytes bytes of valid UTF-8, whole code points.
// 2. A leaf's entry is the exit of the leaf before it; the first one's is a
//    fresh start.
// 3. A leaf's summary, exit and first safe cut are what reading its bytes
//    afresh with its entry gives (Leaf::Read).
// 4. A node's counts, columns and cluster-start flag are those of its left
//    subtree, its leaf and its right subtree composed in order, and no node
//    has a higher priority than its parent.
// 5. The caches below answer only for the version they were filled in;
//    every edit changes the version, before and after it.
//
// COSTS. n is the size of the text; a leaf is at most leaf_bytes (4 KiB).
// - Loading adopts the bytes read: one counting pass, no copy.
// - Length, bytes, lines: O(1).
// - A position, byte, line start, line of a position, column of a position
//   and position of a column: one descent plus a walk through one leaf,
//   O(log n + a leaf), however long the line (a summary tells the column
//   after a leaf from the column before it: only the incoming column mod
//   unicode::kTabStop matters, or nothing after a line break).
// - Stepping over clusters: a leaf, and the leaves a cluster spans.
// - replace: a split, a few new leaves, a join, O(log n + a leaf + the
//   inserted text); the common edits touch one leaf and no split at all.
//   Only the leaves an edit touches and the head of the next are read again:
//   each leaf remembers the segmenter's context at its start and its first
//   safe cut, after which it does not depend on its neighbours.
// - The saved text and the undo history are lists of pieces of the same
//   blocks: nothing copies the file, and a block goes with its last piece.
//
// CACHES (mutable; a frame asks the same few questions again and again):
// - finger_: the leaf located last by code point (the cursor's leaf), with
//   the columns before it when they were asked for.
// - line_starts_: the two line starts found last, with their byte offsets:
//   drawing asks for one line after another, and for the start of the next
//   to end each. Reading on from one reads at most a leaf's bytes, so a
//   long line between costs a descent, not its length.
//
// FILES. storage.cpp: construction, the descents, positions, lines, bytes
// and accounting; storage_columns.cpp: columns and clusters;
// storage_edit.cpp: replace, its strategies and the contexts that follow an
// edit; summary.hpp: the monoid the tree keeps; walk.hpp/.cpp: the cluster
// machine that computes it; leaf, tree, pieces: what their names say.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/function_ref.hpp"
#include "base/units.hpp"
#include "text/cluster.hpp"
#include "text/storage/leaf.hpp"
#include "text/storage/pieces.hpp"
#include "text/storage/tree.hpp"
#include "text/storage/walk.hpp"

namespace tarvo::text::detail {

class Storage {
 public:
  // The largest leaf in bytes. Tests pass a few bytes to bring every leaf
  // boundary within reach of short texts; at least 4, the longest code point.
  static constexpr size_t kLeafBytes = 4096;

  explicit Storage(size_t leaf_bytes = kLeafBytes);
  // Adopts valid UTF-8 as the first block.
  explicit Storage(std::string valid_utf8, size_t leaf_bytes = kLeafBytes);

  Pos length() const { return tree_.codePoints(tree_.root()); }
  Bytes bytes() const { return tree_.bytes(tree_.root()); }
  Line lines() const { return tree_.lineBreaks(tree_.root()) + 1; }

  // Positions run from 0 to length(); callers clamp them.
  char32_t at(Pos pos) const;  // pos < length()
  Bytes byteOf(Pos pos) const;
  Pos posOfByte(Bytes byte) const;  // code points that start before it
  Pos lineStart(Line line) const;   // 0 <= line < lines()
  Line lineOf(Pos pos) const;
  // The line of pos and its start, in one descent when the line starts in
  // pos's leaf.
  struct LineAt {
    Line line;
    Pos start;
  };
  LineAt lineAt(Pos pos) const;
  Pos lineEnd(Line line) const;  // where its line break is, or the text's end

  // Display column of pos in its line: the width of the line up to pos.
  Column columnOf(Pos pos) const;
  // The start of the first cluster of the line that reaches past `column`,
  // and the display column it starts at; the line's end and width if no
  // cluster does. For "a<TAB>b" and column 2: start 1 (the TAB), column 1.
  struct ColumnHit {
    Pos start;
    Column column;
  };
  ColumnHit clusterAtColumn(Line line, Column column) const;
  // Start of the last cluster before pos (pos > 0), segmenting from the
  // start of pos's line; at a line start, the line break before it.
  Pos clusterStartBefore(Pos pos) const;
  // The end of the cluster that starts at pos when segmenting from pos.
  Pos clusterEndFrom(Pos pos) const;

  // Where the cluster walk hands its clusters: one at a time to `each`, or a
  // run of plain bytes (unicode::IsPlainByte; each a cluster of one column,
  // the first at `start` and `column`) at once to `run`, so that a reader
  // takes ASCII text a run at a time. Both stop the walk the way f does in
  // Buffer::ForEachClusterFrom; `run` returns how many clusters it accepted,
  // fewer than the run's size when it stopped at the one after them.
  struct ClusterSink {
    FunctionRef<bool(const Cluster&)> each;
    FunctionRef<size_t(Pos start, Column column, std::string_view run)> run;
  };
  // Gives sink the clusters of [from, to) where `from` starts a cluster at
  // display column `column` of a line that `to` does not pass; a cluster's
  // head holds its first kClusterHead code points. Returns the column after
  // the last cluster visited.
  static constexpr size_t kClusterHead = 32;
  Column forEachCluster(Pos from, Pos to, Column column, ClusterSink sink) const;
  // The clusters of `line` (clamped) from the first that reaches past
  // display column `left` to the line's end (Buffer::ForEachClusterFrom).
  Column forEachClusterFrom(Line line, Column left, ClusterSink sink) const;
  // The same for a line known to start at `start` and break at `end`: from
  // the left edge of the text, nothing is looked up.
  Column forEachClusterFrom(Line line, Pos start, Pos end, Column left, ClusterSink sink) const;

  // Calls f(bytes) for the text between two byte offsets, in runs as long as
  // the storage allows (kJoined: leaves that continue each other in a block
  // form one run, of up to kRunBytes), until f returns false.
  static constexpr size_t kRunBytes = 1024 * 1024;
  enum class Runs : bool { kJoined, kLeafByLeaf };
  using RunSink = FunctionRef<bool(std::string_view)>;
  bool forEachRun(Bytes from, Bytes to, RunSink f, Runs runs = Runs::kJoined) const;
  void appendUtf8(std::string& out, Pos from, Pos to) const;
  // Gives sink the UTF-8 of the whole text, leaf after leaf, until it
  // returns false; false then. Allocation-free: the leaves' own bytes.
  bool forEachUtf8Chunk(RunSink sink) const;

  // What a replacement took out, and the bytes [from, to) it held.
  struct Removed {
    Pieces pieces;
    Bytes from;
    Bytes to;
  };
  // Replaces the code points [from, to).
  Removed replace(Pos from, Pos to, std::string_view valid_utf8);
  Removed replace(Pos from, Pos to, const Pieces& inserted);

  // The whole text as pieces, neighbours that continue each other joined.
  Pieces pieces() const;
  // Whether bytes [from, to) equal `other` from byte other_from on.
  bool equals(Bytes from, Bytes to, const Snapshot& other, Bytes other_from) const;

  // Heap bytes of the tree and of the blocks its leaves point into.
  size_t memoryBytes() const;
  // Adds to `seen` the blocks the leaves point into.
  void blocks(std::vector<const Block*>& seen) const;

  // Invariants 1 to 4 above (tests).
  bool checkInvariants() const;

 private:
  using NodeId = Tree::NodeId;
  using Where = Tree::Where;
  // An edit as the strategies of replace see it.
  struct Splice;

  const Leaf& leaf(NodeId n) const { return tree_.leaf(n); }
  std::string_view view(NodeId n) const { return tree_.leaf(n).bytes(); }

  // The leaf holding code point pos (the last leaf past the end), with the
  // columns before it when asked for.
  Where locate(int64_t pos, bool columns = false) const;
  // The leaf holding byte `byte`.
  Where locateByte(int64_t byte) const;
  // The leaf holding the line break that ends line `line` - 1 (line >= 1).
  Where locateLineStart(int64_t line) const;
  // The leaf after (or before) the one of `where`; node 0 past either end.
  Where neighbour(const Where& where, bool next) const;
  // Offset in the leaf of `where` of the code point `pos`.
  uint32_t offsetIn(const Where& where, int64_t pos) const {
    return leaf(where.node).offsetOf(pos - where.before.code_points);
  }
  // The leaf of code point pos and its offset there, without reading the
  // leaf when pos is a line start found lately.
  std::pair<Where, size_t> place(int64_t pos) const;
  // clusterAtColumn from the leaf its descent found.
  ColumnHit walkToColumn(Where w, int64_t line_start, int64_t line_end, int64_t column) const;

  // The leaves of `pieces` in order, cut to size and read from `entry` on,
  // as a subtree; entry becomes what the last one leaves open.
  // Room is made for them and `spare` more leaves at once.
  NodeId makeLeaves(const Pieces& pieces, Context& entry, size_t spare = 0);
  // The strategies of replace, each for one common shape of edit; each
  // declines (nullopt) when the edit is not of its shape.
  std::optional<Removed> growLeaf(const Splice& s);
  std::optional<Removed> dropLeaf(const Splice& s);
  std::optional<Removed> trimLeafEnd(const Splice& s);
  std::optional<Removed> insertLeaf(const Splice& s);
  // Any edit: the leaves it touches are cut out and made again.
  Removed rebuildRange(const Splice& s);
  // Takes the leaves of subtree `middle`, which starts at code point
  // `start`, out of the tree: what lies in the edit's range goes to
  // `removed` (whose `from` starts at the byte offset of `middle`); what
  // lies outside it, with the inserted pieces between, is returned.
  Pieces takeOut(NodeId middle, int64_t start, const Splice& s, Removed& removed);
  // The leaves from the one starting at code point `at` on meet `entry`
  // now: each is read again while what it meets changes.
  void propagate(int64_t at, Context entry);

  // A line start found lately.
  struct LineStart {
    uint64_t version = 0;
    int64_t line = 0;
    int64_t pos = 0;
    int64_t byte = 0;
  };
  // Fills in found (its line set) by reading on from a line start found
  // lately, if one is close enough; false when none is.
  bool readOnToLine(LineStart& found) const;
  // The leaf located last by code point.
  struct Finger {
    uint64_t version = 0;
    Where where;
    bool columns = false;
  };

  Tree tree_;
  AddBlocks added_;
  Pieces inserted_;  // replace's list of what it inserts, empty between calls
  size_t leaf_bytes_;
  uint64_t version_ = 1;              // changes with every edit
  mutable LineStart line_starts_[2];  // the latest first
  mutable Finger finger_;
};

}  // namespace tarvo::text::detail
