#include "unicode/grapheme.hpp"

#include <utf8proc.h>

#include <algorithm>

namespace tarvo::unicode {

bool ClusterBreaker::BreakBefore(char32_t cp) {
  if (!started_) {
    started_ = true;
    prev_ = cp;
    state_ = 0;
    return true;
  }
  const bool brk = BreakBetween(prev_, cp, &state_);
  prev_ = cp;
  return brk;
}

size_t FirstClusterLength(std::u32string_view text) {
  if (text.empty()) return 0;
  if (IsLoneAscii(text[0], text.size() > 1 ? text[1] : 0)) return 1;
  ClusterBreaker breaker;
  breaker.BreakBefore(text[0]);
  size_t i = 1;
  while (i < text.size() && !breaker.BreakBefore(text[i])) ++i;
  return i;
}

size_t LastClusterLength(std::u32string_view text) {
  ClusterBreaker breaker;
  size_t last_start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (breaker.BreakBefore(text[i])) last_start = i;
  }
  return text.size() - last_start;
}

namespace {

int BoundClass(char32_t cp) {
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(cp))->boundclass;
}

}  // namespace

bool BreakBetween(char32_t before, char32_t cp, int32_t* state) {
  utf8proc_int32_t s = *state;
  const bool brk = utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(before),
                                                    static_cast<utf8proc_int32_t>(cp), &s);
  *state = s;
  return brk;
}

bool SafeCut(char32_t a, char32_t b) {
  if (IsAscii(a) && IsAscii(b)) return !(a == U'\r' && b == U'\n');
  if ((IsAscii(a) || PlainWidth(a)) && (IsAscii(b) || PlainWidth(b))) return true;
  // After a control, CR or LF (but CR before LF) a cluster always starts,
  // and the segmenter forgets what came before.
  const int ca = BoundClass(a);
  if (ca == UTF8PROC_BOUNDCLASS_CR || ca == UTF8PROC_BOUNDCLASS_LF ||
      ca == UTF8PROC_BOUNDCLASS_CONTROL) {
    return true;
  }
  // Only these classes leave a state that depends on what came before them:
  // regional-indicator pairs, emoji ZWJ sequences and extended clusters.
  auto keeps_history = [](int c) {
    return c == UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR || c == UTF8PROC_BOUNDCLASS_EXTEND ||
           c == UTF8PROC_BOUNDCLASS_ZWJ;
  };
  return !keeps_history(ca) && !keeps_history(BoundClass(b)) &&
         utf8proc_grapheme_break(static_cast<utf8proc_int32_t>(a),
                                 static_cast<utf8proc_int32_t>(b));
}

bool IsRegionalIndicator(char32_t cp) {
  return cp >= 0x1F1E6 && cp <= 0x1F1FF;
}

int CodePointWidth(char32_t cp) {
  if (cp > 0x10FFFF) return 1;
  return utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
}

bool IsPictographic(char32_t cp) {
  if (cp > 0x10FFFF) return false;
  return BoundClass(cp) == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC;
}

int ClusterWidth(std::u32string_view cluster) {
  if (cluster.empty()) return 0;
  if (cluster.size() == 1 && IsPrintableAscii(cluster[0])) return 1;
  // What hides in the cluster parts no pair.
  char32_t pair[2] = {0, 0};
  size_t paired = 0;
  for (size_t i = 0; i < cluster.size() && paired < 2; ++i) {
    if (!IsHidable(cluster[i])) pair[paired++] = cluster[i];
  }
  if (paired == 2 && IsRegionalIndicator(pair[0]) && IsRegionalIndicator(pair[1])) return 2;
  if (paired == 2 && pair[1] == 0xFE0F && IsPictographic(pair[0])) return 2;
  for (char32_t cp : cluster) {
    if (IsHidable(cp)) continue;
    const int w = CodePointWidth(cp);
    if (w != 0) return w >= 2 ? 2 : 1;
  }
  return 0;
}

int64_t DisplayWidth(std::u32string_view cluster, int64_t column, Tabs tabs) {
  if (cluster.size() == 1) return CellWidth(cluster, column, tabs);
  if (ShownAsStandIn(cluster, tabs)) return 1;
  return std::max(1, ClusterWidth(cluster)) + CountHiddenRuns(cluster);
}

int64_t CellWidth(std::u32string_view cluster, int64_t column, Tabs tabs) {
  if (cluster.size() == 1 && IsPrintableAscii(cluster[0])) return 1;
  if (ShownAsStandIn(cluster, tabs)) return 1;
  if (cluster.size() == 1 && cluster[0] == U'\t') return ToNextTabStop(column);
  return std::max(1, ClusterWidth(cluster));
}

HiddenRuns::Seen HiddenRuns::Step(char32_t cp) {
  if (Holding()) {
    if (IsTag(cp)) {
      state_ = cp == kCancelTag ? State::kEmojiTagsEnded : State::kEmojiTags;
      return Seen::kHeld;
    }
    // The held run has ended: shown, or one hidden run that this code point
    // may continue.
    if (state_ == State::kEmojiTags) {
      ++runs_;
      state_ = State::kHidden;
    } else {
      state_ = State::kShown;
    }
  } else if (state_ == State::kAfterEmoji && IsTag(cp)) {
    state_ = cp == kCancelTag ? State::kEmojiTagsEnded : State::kEmojiTags;
    return Seen::kHeld;
  }
  if (IsHidable(cp)) {
    if (state_ != State::kHidden) ++runs_;
    state_ = State::kHidden;
    return Seen::kHidden;
  }
  const bool emoji =
      (!IsAscii(cp) && IsPictographic(cp)) || (cp == 0xFE0F && state_ == State::kAfterEmoji);
  state_ = emoji ? State::kAfterEmoji : State::kShown;
  return Seen::kShown;
}

uint32_t CountHiddenRuns(std::u32string_view cluster) {
  if (cluster.size() < 2) return 0;  // alone, it is shown or the stand-in
  HiddenRuns runs;
  for (const char32_t cp : cluster) runs.Step(cp);
  return runs.Count();
}

std::u32string ShownPart(std::u32string_view cluster) {
  std::u32string shown, held;
  HiddenRuns runs;
  for (const char32_t cp : cluster) {
    const bool was_holding = runs.Holding();
    const bool held_show = runs.HeldShow();
    const HiddenRuns::Seen seen = runs.Step(cp);
    if (was_holding && seen != HiddenRuns::Seen::kHeld) {
      if (held_show) shown += held;
      held.clear();
    }
    if (seen == HiddenRuns::Seen::kHeld) {
      held += cp;
    } else if (seen == HiddenRuns::Seen::kShown) {
      shown += cp;
    }
  }
  if (runs.HeldShow()) shown += held;
  return shown;
}

int64_t TextWidth(std::u32string_view text, Tabs tabs) {
  int64_t column = 0;
  while (!text.empty()) {
    const size_t len = FirstClusterLength(text);
    column += DisplayWidth(text.substr(0, len), column, tabs);
    text.remove_prefix(len);
  }
  return column;
}

}  // namespace tarvo::unicode
