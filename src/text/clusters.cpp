// The cluster-and-column machine and the summaries of stretches of UTF-8.
#include "text/clusters.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/byte_scan.hpp"
#include "unicode/grapheme.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::text::detail {
namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint64_t kBelowPlain = 0x0B0B0B0B0B0B0B0Bull;
constexpr bool kLittle = std::endian::native == std::endian::little;

uint64_t Load(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

const char* SkipPlain(const char* p, const char* end) {
  if constexpr (kLittle) {
    for (; end - p >= 8; p += 8) {
      const uint64_t x = Load(p);
      // A borrow only runs upwards from a byte that is itself flagged, so the
      // lowest flag is exact.
      const uint64_t flags = ((x - kBelowPlain) | x) & kHighBits;
      if (flags) return p + (std::countr_zero(flags) >> 3);
    }
  }
  while (p < end && Plain(static_cast<unsigned char>(*p))) ++p;
  return p;
}

uint8_t CharWidth(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return 1;
  const int w = unicode::CodePointWidth(cp);
  return static_cast<uint8_t>(w >= 2 ? 2 : w);
}

void Open(Context& ctx, char32_t cp) {
  ctx.count = 1;
  // A stand-in is a cluster of its own and one cell, whatever its code point.
  ctx.width = unicode::IsShownAsStandIn(cp) ? 1 : CharWidth(cp);
  ctx.settled = false;
  if (cp == U'\t') {
    ctx.kind = Context::kTab;
  } else if (cp < 0x80) {
    ctx.kind = Context::kOther;
  } else if (unicode::IsRegionalIndicator(cp)) {
    ctx.kind = Context::kRegional;
  } else if (unicode::IsPictographic(cp)) {
    ctx.kind = Context::kPictographic;
  } else {
    ctx.kind = Context::kOther;
  }
}

// A cluster's width is that of its first code point of non-zero width, except
// that a regional-indicator pair and a pictograph with U+FE0F are 2.
void Grow(Context& ctx, char32_t cp) {
  if (ctx.count == 1) {
    ctx.count = 2;
    if ((ctx.kind == Context::kRegional && unicode::IsRegionalIndicator(cp)) ||
        (ctx.kind == Context::kPictographic && cp == 0xFE0F)) {
      ctx.width = 2;
      ctx.settled = true;
    } else if (ctx.width != 0) {
      ctx.settled = true;
    }
    ctx.kind = Context::kOther;
  }
  if (!ctx.settled) {
    ctx.width = CharWidth(cp);
    ctx.settled = ctx.width != 0;
  }
}

}  // namespace

// ---------------------------------------------------------------- Columns

void Columns::addTab() {
  switch (kind) {
    case kBroken:
      a = static_cast<int32_t>(NextStop(a));
      break;
    case kTabbed:
      b = static_cast<int32_t>(NextStop(b));
      break;
    default:
      kind = kTabbed;
      b = 0;
      break;
  }
}

// ---------------------------------------------------------------- Context and Walk

int64_t Context::openWidth(int64_t column) const {
  if (count == 0) return 0;
  if (count == 1 && kind == kTab) return unicode::ToNextTabStop(column);
  return std::max<int64_t>(1, width);
}

bool Walk::stepAny(char32_t cp) {
  bool starts;
  if (ctx.fresh()) {
    starts = true;
  } else if (ctx.state == 0 && cp < 0x80 && ctx.last < 0x80) {
    starts = !(ctx.last == U'\r' && cp == U'\n');
  } else {
    starts = unicode::BreakBetween(ctx.last, cp, &ctx.state);
  }
  // After ASCII the segmenter is where a fresh start at that code point puts
  // it, and after a plain letter where it is after an ASCII letter.
  if (cp < 0x80) {
    ctx.state = 0;
    ctx.last = AsciiClass(cp);
  } else if (unicode::PlainWidth(cp) != 0) {
    ctx.state = 0;
    ctx.last = U'a';
  } else {
    ctx.last = cp;
  }
  if (cp == U'\n') {
    // The line ends: what was open is cut off there, and the next line starts fresh.
    cols.lineBreak();
    ctx = Context{};
    return starts;
  }
  if (starts) {
    close();
    Open(ctx, cp);
  } else {
    Grow(ctx, cp);
  }
  return starts;
}

void Walk::run(std::string_view utf8, uint32_t* breaks) {
  const char* p = utf8.data();
  const char* const end = p + utf8.size();
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      size_t at = static_cast<size_t>(p - utf8.data());
      const char32_t cp = unicode::NextCodePoint(utf8, at);
      if (step(cp) && breaks) ++*breaks;
      p = utf8.data() + at;
      continue;
    }
    if (step(c) && breaks) ++*breaks;
    ++p;
    if (!Plain(c)) continue;
    const char* q = SkipPlain(p, end);
    if (q == p) continue;
    takePlain(std::string_view(p, static_cast<size_t>(q - p)));
    if (breaks) *breaks += static_cast<uint32_t>(q - p);
    p = q;
  }
}

void Walk::takePlain(std::string_view plain) {
  if (plain.empty()) return;
  close();
  cols.add(static_cast<int32_t>(plain.size() - 1));
  const auto last = static_cast<unsigned char>(plain.back());
  Open(ctx, last);
  ctx.state = 0;
  ctx.last = AsciiClass(last);
}

Walk WalkTail(std::string_view utf8) {
  Walk walk;
  const size_t lf = utf8.rfind('\n');
  if (lf == std::string_view::npos) {
    walk.run(utf8);
    return walk;
  }
  // Only what follows the last line break shows in the columns or the context.
  walk.cols.lineBreak();
  walk.run(utf8.substr(lf + 1));
  return walk;
}

size_t PlainPrefix(std::string_view utf8) {
  return static_cast<size_t>(SkipPlain(utf8.data(), utf8.data() + utf8.size()) - utf8.data());
}

// ---------------------------------------------------------------- summaries

Analysis Analyze(std::string_view utf8) {
  Analysis out;
  out.sync = static_cast<uint32_t>(utf8.size());
  if (utf8.empty()) return out;
  size_t at = 0;
  char32_t before = unicode::NextCodePoint(utf8, at);
  for (int i = 0; at < utf8.size() && i < kSafeCutSearch; ++i) {
    const size_t cut = at;
    const char32_t cp = unicode::NextCodePoint(utf8, at);
    if (unicode::SafeCut(before, cp)) {
      out.sync = static_cast<uint32_t>(cut);
      break;
    }
    before = cp;
  }
  if (out.sync == utf8.size()) return out;

  const std::string_view rest = utf8.substr(out.sync);
  out.rest.bytes = static_cast<uint32_t>(rest.size());
  const auto [cps, lfs] = bytes::Count2(
      rest.data(), rest.size(), bytes::IsLead, [](bytes::Vec v) { return bytes::IsByte(v, '\n'); },
      [](unsigned char c) { return (c & 0xC0) != 0x80; },
      [](unsigned char c) { return c == '\n'; });
  out.rest.cps = static_cast<uint32_t>(cps);
  out.rest.lfs = static_cast<uint32_t>(lfs);
  out.rest.breaks = true;
  const Walk walk = WalkTail(rest);
  out.rest.cols = walk.cols;
  out.exit = walk.ctx;
  return out;
}

Summary Head(std::string_view utf8, uint32_t sync, const Context& entry, Context* exit) {
  const std::string_view head = utf8.substr(0, sync);
  Walk walk{entry, {}};
  uint32_t breaks = 0;
  walk.run(head, &breaks);
  if (sync < utf8.size()) walk.close();
  if (exit) *exit = walk.ctx;
  return Summary{sync, CountCps(head), CountLfs(head), breaks > 0, walk.cols};
}

Summary Continue(std::string_view more, Context* ctx) {
  Walk walk{*ctx, {}};
  uint32_t breaks = 0;
  walk.run(more, &breaks);
  *ctx = walk.ctx;
  return Summary{static_cast<uint32_t>(more.size()), CountCps(more), CountLfs(more), breaks > 0,
                 walk.cols};
}

// ---------------------------------------------------------------- UTF-8

uint32_t CountCps(std::string_view utf8) {
  return static_cast<uint32_t>(unicode::CountCodePoints(utf8));
}

uint32_t CountLfs(std::string_view utf8) {
  return static_cast<uint32_t>(bytes::Count(
      utf8.data(), utf8.size(), [](bytes::Vec v) { return bytes::IsByte(v, '\n'); },
      [](unsigned char c) { return c == '\n'; }));
}

size_t NthLf(std::string_view utf8, uint32_t k) {
  return bytes::Nth(
      utf8.data(), utf8.size(), k, [](bytes::Vec v) { return bytes::IsByte(v, '\n'); },
      [](unsigned char c) { return c == '\n'; });
}

uint32_t SkipCps(std::string_view utf8, uint32_t cps) {
  return static_cast<uint32_t>(unicode::SkipCodePoints(utf8, cps));
}

}  // namespace tarvo::text::detail
