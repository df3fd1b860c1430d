#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "unicode/ascii.hpp"

namespace tarvo::unicode {

// Finds extended grapheme cluster boundaries (UAX #29) one code point at a
// time, so any text storage can be segmented without copying.
class ClusterBreaker {
 public:
  // True when a cluster boundary lies before cp; always true for the first one.
  bool BreakBefore(char32_t cp);

 private:
  char32_t prev_ = 0;
  bool started_ = false;
  int32_t state_ = 0;
};

// One step of the same segmentation for callers that keep its state
// themselves: whether a boundary lies between `before` and cp. *state starts
// at 0, which derives the state from `before` alone (right after a boundary
// before `before`); afterwards it is never 0.
bool BreakBetween(char32_t before, char32_t cp, int32_t* state);

// A boundary lies between a and b whatever came before a, and segmenting can
// restart at b as if the text began there.
bool SafeCut(char32_t a, char32_t b);

// Letters, ideographs, kana and fullwidth forms that segment like an ASCII
// letter (a boundary before them unless a prepended mark precedes, and the
// same state after them) and have a fixed width: that width (1 or 2). 0 for
// any other code point, which needs the full rules. Text made of these needs
// no table look-ups.
constexpr int PlainWidth(char32_t cp) {
  if (cp < 0x00C0) return 0;
  if (cp <= 0x024F) return 1;  // Latin-1 letters, Latin Extended-A and -B
  if (cp >= 0x0391 && cp <= 0x03C9) return cp == 0x03A2 ? 0 : 1;  // Greek
  if (cp >= 0x0410 && cp <= 0x044F) return 1;                     // Cyrillic
  if (cp >= 0x3001 && cp <= 0x3003) return 2;                     // ideographic comma and full stop
  if (cp >= 0x3008 && cp <= 0x3011) return 2;                     // CJK brackets
  if (cp >= 0x3041 && cp <= 0x3096) return 2;                     // Hiragana
  if (cp >= 0x30A1 && cp <= 0x30FA) return 2;                     // Katakana
  if (cp >= 0x3400 && cp <= 0x4DBF) return 2;                     // CJK Extension A
  if (cp >= 0x4E00 && cp <= 0x9FFF) return 2;                     // CJK Unified Ideographs
  if (cp >= 0xFF01 && cp <= 0xFF5E) return 2;                     // fullwidth ASCII forms
  return 0;
}

// Number of code points in the cluster that starts text[0]; 0 for empty text.
size_t FirstClusterLength(std::u32string_view text);

// Number of code points in the cluster that ends at text's end; 0 for empty text.
// Segments the whole text, so give it a line, not a file. Tests only: the
// text model's tests check its cluster steps against it.
size_t LastClusterLength(std::u32string_view text);

// The terminal width of one cluster: the width of its first code point of
// non-zero width (2 wide, 1 narrow or ambiguous, 0 zero-width and controls),
// except that an emoji made wide by U+FE0F and a regional-indicator pair are 2;
// IsHidable code points play no part (their stand-ins count apart).
// What the editor lays out is DisplayWidth, which builds on this.
int ClusterWidth(std::u32string_view cluster);

// Drawn as the control stand-in and never sent to a terminal as it is: C0
// and C1 controls, DEL, and the bidirectional and invisible format controls
// (embeddings, overrides, isolates, marks), which would make the screen show
// something other than the text's code points. Each is a cluster of its own.
// Inline: the drawing asks it of every cluster on screen.
constexpr bool IsStandInCodePoint(char32_t cp) {
  if (IsAsciiControl(cp) || (cp >= 0x80 && cp <= 0x9F)) return true;
  if (cp < 0x061C) return false;
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

// ---------------------------------------------------------------- the one width rule

// Tab stops are every kTabStop display columns.
inline constexpr int64_t kTabStop = 4;

// Columns from `column` to the next tab stop: 1 to kTabStop.
constexpr int64_t ToNextTabStop(int64_t column) {
  return kTabStop - column % kTabStop;
}

// What a TAB is where a cluster is shown: in the text, TABs run to the next
// tab stop; in a one-line field (a prompt's input, a message, the title) a
// TAB is a control like the others.
enum class Tabs : bool { kToStop, kAsStandIn };

namespace detail {

struct InvisibleRange {
  char32_t first, last;
};
// Unicode 15, as utf8proc has it (InvisibleTest holds them together).
inline constexpr InvisibleRange kInvisible[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},
    {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF9, 0xFFFB},   {0x13430, 0x1343F},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    {0xE0100, 0xE01EF}};

// One bit for each block of 64 code points below kBlockedBelow, set where
// the block holds one of the ranges: most code points are answered by a
// bit, without a search.
inline constexpr char32_t kBlockedBelow = 0x20000;
inline constexpr auto kInvisibleBlocks = [] {
  std::array<uint64_t, kBlockedBelow / 64 / 64> bits{};
  for (const InvisibleRange& r : kInvisible) {
    for (char32_t block = r.first / 64; block <= r.last / 64 && block < kBlockedBelow / 64;
         ++block) {
      bits[block / 64] |= uint64_t{1} << (block % 64);
    }
  }
  return bits;
}();

}  // namespace detail

// Drawn by terminals as nothing, or each in its own way: the default-
// ignorable code points, the other format characters but the prepended
// concatenation marks (which show), and the line and paragraph separators.
// Given a column of their own, they would leave the rest of the row one
// cell off. A cluster of nothing else is shown as the stand-in; beside
// something visible (an emoji's joiner, selectors and tags) they are part
// of what the terminal draws. Inline: the drawing asks it of every
// cluster on screen that is not ASCII.
constexpr bool IsInvisible(char32_t cp) {
  if (cp < detail::kInvisible[0].first) return false;
  if (const char32_t block = cp / 64;
      cp < detail::kBlockedBelow && !((detail::kInvisibleBlocks[block / 64] >> (block % 64)) & 1)) {
    return false;
  }
  size_t low = 0, high = std::size(detail::kInvisible);
  while (low < high) {
    const size_t mid = (low + high) / 2;
    if (cp > detail::kInvisible[mid].last) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low < std::size(detail::kInvisible) && cp >= detail::kInvisible[low].first;
}

// Tag characters: invisible letters that only an emoji tag sequence shows
// (a black flag, the tags of a subdivision, then CANCEL TAG).
inline constexpr char32_t kFirstTag = 0xE0020;
inline constexpr char32_t kCancelTag = 0xE007F;
constexpr bool IsTag(char32_t cp) {
  return cp >= kFirstTag && cp <= kCancelTag;
}

// The variation selectors, Mongolian's free ones included.
constexpr bool IsVariationSelector(char32_t cp) {
  return (cp >= 0x180B && cp <= 0x180D) || cp == 0x180F || (cp >= 0xFE00 && cp <= 0xFE0F) ||
         (cp >= 0xE0100 && cp <= 0xE01EF);
}

// Invisible code points that hide in a cluster with something visible, the
// usual way to hide text: all IsInvisible but the joiners ZWJ and ZWNJ, the
// variation selectors and the Hangul jamo fillers, which Persian, Indic,
// CJK and Hangul text use as they are; tags only outside an emoji tag
// sequence, which HiddenRuns tells. Their stand-in is all the width they take.
constexpr bool IsHidable(char32_t cp) {
  return IsInvisible(cp) && cp != 0x200C && cp != 0x200D && cp != 0x115F && cp != 0x1160 &&
         !IsVariationSelector(cp);
}

// The runs of hidden code points in one cluster, found one code point at a
// time: each run shows as one stand-in after what the cluster shows. The
// one home of the rule: DisplayWidth, the drawing (ShownPart) and the
// storage's column walk (text/clusters.hpp) all step through it.
class HiddenRuns {
 public:
  // What became of a code point: sent as it is, hidden, or held: a tag after
  // an emoji, shown only when its run of tags ends in CANCEL TAG.
  enum class Seen : uint8_t { kShown, kHidden, kHeld };
  // The cluster's next code point.
  Seen Step(char32_t cp);
  // Runs so far, a held run that cannot end in CANCEL TAG any more included.
  uint32_t Count() const { return runs_ + (state_ == State::kEmojiTags ? 1 : 0); }
  // Tags are held, and whether they show if their run ends here.
  bool Holding() const { return state_ == State::kEmojiTags || state_ == State::kEmojiTagsEnded; }
  bool HeldShow() const { return state_ == State::kEmojiTagsEnded; }
  friend bool operator==(const HiddenRuns&, const HiddenRuns&) = default;

  // Its parts as plain numbers, for keeping it packed (the state takes
  // kStateBits bits), and back.
  static constexpr int kStateBits = 3;
  uint32_t Runs() const { return runs_; }
  uint32_t StateBits() const { return static_cast<uint32_t>(state_); }
  static HiddenRuns FromParts(uint32_t runs, uint32_t state_bits) {
    HiddenRuns h;
    h.runs_ = runs;
    h.state_ = static_cast<State>(state_bits);
    return h;
  }

 private:
  enum class State : uint8_t { kShown, kAfterEmoji, kHidden, kEmojiTags, kEmojiTagsEnded };
  uint32_t runs_ = 0;
  State state_ = State::kShown;
};

// The runs of hidden code points in a cluster.
uint32_t CountHiddenRuns(std::u32string_view cluster);

// A cluster less its hidden code points: what is sent to the terminal.
std::u32string ShownPart(std::u32string_view cluster);

// Whether a cluster is drawn as the one-cell stand-in instead of itself: it
// starts with an IsStandInCodePoint, unless it is a TAB that runs to a tab
// stop (drawn as blanks), or it is all IsInvisible.
constexpr bool ShownAsStandIn(std::u32string_view cluster, Tabs tabs) {
  if (cluster.empty()) return false;
  if (IsStandInCodePoint(cluster[0])) {
    return !(tabs == Tabs::kToStop && cluster.size() == 1 && cluster[0] == U'\t');
  }
  for (const char32_t cp : cluster) {
    if (!IsInvisible(cp)) return false;
  }
  return true;
}

// Display columns that one cluster takes at display column `column`: a TAB
// that runs to a tab stop takes ToNextTabStop(column), a stand-in 1, any
// other cluster its ClusterWidth but at least 1, and one more for each run
// of code points hidden in it (CountHiddenRuns). The one rule for every
// place that lays text out: the text's drawing and its column walk (the
// storage's incremental form in text/storage/walk.hpp, held to this rule by
// ColumnsTest.WalkFollowsDisplayWidthForEveryKindOfCluster and the text
// model's test), the one-line fields and the prompt's cursor (Editor::put,
// FieldWidth), and the cells of the grid.
int64_t DisplayWidth(std::u32string_view cluster, int64_t column, Tabs tabs = Tabs::kToStop);

// The columns of a cluster in one cell, as a terminal draws what is sent:
// DisplayWidth less the stand-ins of what hides in it. The width of a
// cell of the grid, and of the visible part the drawing puts in one.
int64_t CellWidth(std::u32string_view cluster, int64_t column, Tabs tabs = Tabs::kToStop);

// The combined width of text laid out from column 0.
int64_t TextWidth(std::u32string_view text, Tabs tabs = Tabs::kToStop);

bool IsRegionalIndicator(char32_t cp);
bool IsPictographic(char32_t cp);
// East Asian width of one code point: 0, 1 or 2.
int CodePointWidth(char32_t cp);

}  // namespace tarvo::unicode
