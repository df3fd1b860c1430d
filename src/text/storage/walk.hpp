#pragma once

// Grapheme clusters and display columns as a left-to-right machine over code
// points, and what a stretch of UTF-8 does to it: the summaries the storage
// keeps per leaf (summary.hpp). Not part of the text model's interface.
//
// Clusters are segmented from the start of the text; a line start is a fresh
// start of the machine, so this is the segmentation of each line on its own.
// A cluster's width is counted when it closes, at the break before the next
// cluster or at the end of its line, so a cluster that runs across stretches
// is counted once, in the stretch where it ends.
//
// The width counted is unicode::DisplayWidth in incremental form: a TAB to
// its tab stop, a stand-in one column, any other cluster its ClusterWidth
// but at least one, decided code point by code point as the cluster grows.
// Two tests hold the forms together: ColumnsTest.WalkFollowsDisplayWidth-
// ForEveryKindOfCluster (tests/text/geometry_test.cpp) and the model test
// (tests/text/model_test.cpp), whose naive model lays lines out with
// DisplayWidth.

#include <cstdint>
#include <string_view>

#include "text/storage/summary.hpp"
#include "unicode/ascii.hpp"
#include "unicode/grapheme.hpp"

namespace tarvo::text::detail {

// The state of the machine between two code points: what segmentation needs
// to decide the next break, and what is known of the cluster still open.
struct Context {
  enum Kind : uint8_t { kOther, kTab, kRegional, kPictographic };

  int32_t state = 0;       // the segmenter's; 0 derives it from `last`
  char32_t last = 0;       // the code point before; 0 at a fresh start
  uint8_t count = 0;       // code points of the open cluster: 0 none, 1, 2 for two or more
  uint8_t kind = kOther;   // of the open cluster's first code point, while count is 1
  uint8_t width = 0;       // of the open cluster so far: 0, 1 or 2
  bool settled = false;    // no later code point can change `width`
  bool invisible = false;  // every code point so far is unicode::IsInvisible: the stand-in

  bool fresh() const { return last == 0; }
  // Display width of the open cluster, closed at display column `column`.
  int64_t openWidth(int64_t column) const;
  // The same for a cluster that is no TAB, wherever it is.
  int32_t nonTabWidth() const { return invisible ? 1 : width > 1 ? width : 1; }
  friend bool operator==(const Context&, const Context&) = default;
};

// The machine. step returns whether a cluster starts at cp.
struct Walk {
  Context context;
  Columns columns;

  bool step(char32_t cp) {
    // Printable ASCII and plain letters after ASCII or a plain letter start a
    // cluster of their own, whatever was open, and leave the segmenter as an
    // ASCII letter does; most text takes only this path.
    if (context.state == 0 && !context.fresh() && unicode::IsAscii(context.last)) {
      const int width = unicode::IsPrintableAscii(cp) ? 1 : unicode::PlainWidth(cp);
      if (width != 0) {
        close();
        context = Context{0, U'a', 1, Context::kOther, static_cast<uint8_t>(width), false};
        return true;
      }
    }
    // A TAB is a cluster of its own after anything.
    if (cp == U'\t') {
      close();
      context = Context{0, 0x01, 1, Context::kTab, 0, false};
      return true;
    }
    return stepAny(cp);
  }
  bool stepAny(char32_t cp);
  // The open cluster ends here (a certain break follows, or the caller stops).
  void close() {
    if (context.count == 0) return;
    if (context.count == 1 && context.kind == Context::kTab) {
      columns.addTab();
    } else {
      columns.add(context.nonTabWidth());
    }
    context.count = 0;
    context.kind = Context::kOther;
    context.width = 0;
    context.settled = false;
    context.invisible = false;
  }
  // Steps over valid UTF-8; counts the clusters that start into
  // `cluster_starts` when given. Runs of plain ASCII are taken whole.
  void run(std::string_view utf8, uint32_t* cluster_starts = nullptr);
  // After a plain byte that step() just took: steps over `plain`, bytes that
  // unicode::PlainBytePrefix found, each a cluster of one column that closes
  // the one before it.
  void takePlain(std::string_view plain);
};

// The machine run over valid UTF-8 from a fresh start: its columns and
// context at the end, which only what follows the last line break decides.
Walk WalkTail(std::string_view utf8);

// How many code points a search for a safe cut looks through before it gives
// up: text has them everywhere but in runs of marks, joiners and flags.
inline constexpr int kSafeCutSearch = 64;

// What a leaf's bytes say on their own: the offset of their first safe cut
// among the first kSafeCutSearch code points (or their size), the summary
// from there to the end run from a fresh start, and the context after the
// last code point when a safe cut exists.
struct Analysis {
  uint32_t first_safe_cut = 0;
  Summary after_cut;
  Context exit;
};
Analysis Analyze(std::string_view utf8);

// The summary of utf8[0, cut) met with `entry`, closing the open cluster at
// cut when cut is not the end; *exit receives the context after the last
// code point (meaningful when cut is the end).
Summary Head(std::string_view utf8, uint32_t cut, const Context& entry, Context* exit);

// The summary of `more` met with *context, which moves to the end of `more`.
Summary Continue(std::string_view more, Context* context);

// UTF-8 helpers for bytes known to be valid.
uint32_t CodePointsIn(std::string_view utf8);
uint32_t LineBreaksIn(std::string_view utf8);
// Byte offset of the code point `code_points` code points into utf8.
uint32_t CodePointOffset(std::string_view utf8, uint32_t code_points);
// Byte offset of the k-th line break (k >= 1), or the size when fewer.
size_t NthLineBreak(std::string_view utf8, uint32_t k);

}  // namespace tarvo::text::detail
