// The cluster-and-column machine and the summaries of stretches of UTF-8.
#include "text/storage/walk.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/byte_scan.hpp"
#include "unicode/grapheme.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::text::detail {
namespace {

// A code point's width as the walk counts it. A stand-in is one cell
// whatever its code point, and always a cluster of its own.
uint8_t CharWidth(char32_t cp) {
  if (unicode::IsPrintableAscii(cp) || unicode::IsShownAsStandIn(cp)) return 1;
  const int w = unicode::CodePointWidth(cp);
  return static_cast<uint8_t>(w >= 2 ? 2 : w);
}

void Open(Context& context, char32_t cp) {
  context.count = 1;
  context.width = CharWidth(cp);
  context.settled = false;
  context.invisible = unicode::IsInvisible(cp);
  if (cp == U'\t') {
    context.kind = Context::kTab;
  } else if (unicode::IsAscii(cp)) {
    context.kind = Context::kOther;
  } else if (unicode::IsRegionalIndicator(cp)) {
    context.kind = Context::kRegional;
  } else if (unicode::IsPictographic(cp)) {
    context.kind = Context::kPictographic;
  } else {
    context.kind = Context::kOther;
  }
}

// A cluster's width is that of its first code point of non-zero width, except
// that a regional-indicator pair and a pictograph with U+FE0F are 2.
void Grow(Context& context, char32_t cp) {
  context.invisible = context.invisible && unicode::IsInvisible(cp);
  if (context.count == 1) {
    context.count = 2;
    if ((context.kind == Context::kRegional && unicode::IsRegionalIndicator(cp)) ||
        (context.kind == Context::kPictographic && cp == 0xFE0F)) {
      context.width = 2;
      context.settled = true;
    } else if (context.width != 0) {
      context.settled = true;
    }
    context.kind = Context::kOther;
  }
  if (!context.settled) {
    context.width = CharWidth(cp);
    context.settled = context.width != 0;
  }
}

}  // namespace

// ---------------------------------------------------------------- Context and Walk

int64_t Context::openWidth(int64_t column) const {
  if (count == 0) return 0;
  if (count == 1 && kind == kTab) return unicode::ToNextTabStop(column);
  return nonTabWidth();
}

bool Walk::stepAny(char32_t cp) {
  bool starts;
  if (context.fresh()) {
    starts = true;
  } else if (context.state == 0 && unicode::IsAscii(cp) && unicode::IsAscii(context.last)) {
    starts = !(context.last == U'\r' && cp == U'\n');
  } else {
    starts = unicode::BreakBetween(context.last, cp, &context.state);
  }
  // After ASCII the segmenter is where a fresh start at that code point puts
  // it, and after a plain letter where it is after an ASCII letter.
  if (unicode::IsAscii(cp)) {
    context.state = 0;
    context.last = unicode::AsciiClass(cp);
  } else if (unicode::PlainWidth(cp) != 0) {
    context.state = 0;
    context.last = U'a';
  } else {
    context.last = cp;
  }
  if (cp == U'\n') {
    // The line ends: what was open is cut off there, and the next line starts fresh.
    columns.lineBreak();
    context = Context{};
    return starts;
  }
  if (starts) {
    close();
    Open(context, cp);
  } else {
    Grow(context, cp);
  }
  return starts;
}

void Walk::run(std::string_view utf8, uint32_t* cluster_starts) {
  const char* p = utf8.data();
  const char* const end = p + utf8.size();
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (!unicode::IsAscii(c)) {
      size_t at = static_cast<size_t>(p - utf8.data());
      const char32_t cp = unicode::NextCodePoint(utf8, at);
      if (step(cp) && cluster_starts) ++*cluster_starts;
      p = utf8.data() + at;
      continue;
    }
    if (step(c) && cluster_starts) ++*cluster_starts;
    ++p;
    if (!unicode::IsPlainByte(c)) continue;
    const size_t plain =
        unicode::PlainBytePrefix(std::string_view(p, static_cast<size_t>(end - p)));
    if (plain == 0) continue;
    takePlain(std::string_view(p, plain));
    if (cluster_starts) *cluster_starts += static_cast<uint32_t>(plain);
    p += plain;
  }
}

void Walk::takePlain(std::string_view plain) {
  if (plain.empty()) return;
  close();
  columns.add(static_cast<int32_t>(plain.size() - 1));
  // The last, open: a plain byte is a cluster of one column, nothing else
  // (what Open makes of it, without asking).
  const auto last = static_cast<unsigned char>(plain.back());
  context = Context{0, unicode::AsciiClass(last), 1, Context::kOther, 1, false, false};
}

Walk WalkTail(std::string_view utf8) {
  Walk walk;
  const size_t lf = utf8.rfind('\n');
  if (lf == std::string_view::npos) {
    walk.run(utf8);
    return walk;
  }
  // Only what follows the last line break shows in the columns or the context.
  walk.columns.lineBreak();
  walk.run(utf8.substr(lf + 1));
  return walk;
}

// ---------------------------------------------------------------- summaries

Analysis Analyze(std::string_view utf8) {
  Analysis out;
  out.first_safe_cut = static_cast<uint32_t>(utf8.size());
  if (utf8.empty()) return out;
  size_t at = 0;
  char32_t before = unicode::NextCodePoint(utf8, at);
  for (int i = 0; at < utf8.size() && i < kSafeCutSearch; ++i) {
    const size_t cut = at;
    const char32_t cp = unicode::NextCodePoint(utf8, at);
    if (unicode::SafeCut(before, cp)) {
      out.first_safe_cut = static_cast<uint32_t>(cut);
      break;
    }
    before = cp;
  }
  if (out.first_safe_cut == utf8.size()) return out;

  const std::string_view rest = utf8.substr(out.first_safe_cut);
  out.after_cut.bytes = static_cast<uint32_t>(rest.size());
  const auto [code_points, line_breaks] = bytes::Count2(
      rest.data(), rest.size(), [](bytes::Vec v) { return unicode::IsUtf8Lead(v); },
      [](bytes::Vec v) { return bytes::IsByte(v, '\n'); },
      [](unsigned char c) { return unicode::IsUtf8Lead(c); },
      [](unsigned char c) { return c == '\n'; });
  out.after_cut.code_points = static_cast<uint32_t>(code_points);
  out.after_cut.line_breaks = static_cast<uint32_t>(line_breaks);
  out.after_cut.has_cluster_start = true;
  const Walk walk = WalkTail(rest);
  out.after_cut.columns = walk.columns;
  out.exit = walk.context;
  return out;
}

Summary Head(std::string_view utf8, uint32_t cut, const Context& entry, Context* exit) {
  const std::string_view head = utf8.substr(0, cut);
  Walk walk{entry, {}};
  uint32_t starts = 0;
  walk.run(head, &starts);
  if (cut < utf8.size()) walk.close();
  if (exit) *exit = walk.context;
  return Summary{cut, CodePointsIn(head), LineBreaksIn(head), starts > 0, walk.columns};
}

Summary Continue(std::string_view more, Context* context) {
  Walk walk{*context, {}};
  uint32_t starts = 0;
  walk.run(more, &starts);
  *context = walk.context;
  return Summary{static_cast<uint32_t>(more.size()), CodePointsIn(more), LineBreaksIn(more),
                 starts > 0, walk.columns};
}

// ---------------------------------------------------------------- UTF-8

uint32_t CodePointsIn(std::string_view utf8) {
  return static_cast<uint32_t>(unicode::CountCodePoints(utf8));
}

uint32_t LineBreaksIn(std::string_view utf8) {
  return static_cast<uint32_t>(bytes::Count(
      utf8.data(), utf8.size(), [](bytes::Vec v) { return bytes::IsByte(v, '\n'); },
      [](unsigned char c) { return c == '\n'; }));
}

size_t NthLineBreak(std::string_view utf8, uint32_t k) {
  return bytes::Nth(
      utf8.data(), utf8.size(), k, [](bytes::Vec v) { return bytes::IsByte(v, '\n'); },
      [](unsigned char c) { return c == '\n'; });
}

uint32_t CodePointOffset(std::string_view utf8, uint32_t code_points) {
  return static_cast<uint32_t>(unicode::SkipCodePoints(utf8, code_points));
}

}  // namespace tarvo::text::detail
