// Storage behind Buffer: the compact gap buffer of code points and the line index.
#include "text/storage.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "base/units.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::text::detail {
namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint32_t kSurrogates = 0xD800;

// Codes a narrow form lends to code points it cannot hold directly.
size_t PaletteCapacity(int width) {
  return width == 1 ? 128 : 2048;
}

// The code lookup table is kept at most half full.
size_t TableSize(int width) {
  return PaletteCapacity(width) * 2;
}
size_t Slot(char32_t cp, size_t mask) {
  return (cp * 2654435761u) & mask;
}

// Free room kept when the palette is rebuilt, so that a few new characters
// do not force another rebuild right away.
size_t PaletteLimit(int width) {
  return PaletteCapacity(width) * 3 / 4;
}

size_t Slack(size_t n) {
  return std::max<size_t>(1024, n / 16);
}

// Calls ascii(p, n) for each run of ASCII bytes and other(cp) for each other
// code point, until one of them returns false.
template <class Ascii, class Other>
bool ScanUtf8(std::string_view s, Ascii&& ascii, Other&& other) {
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    for (; j + 8 <= s.size(); j += 8) {
      uint64_t word;
      std::memcpy(&word, s.data() + j, 8);
      if (word & kHighBits) break;
    }
    while (j < s.size() && !(static_cast<unsigned char>(s[j]) & 0x80)) ++j;
    if (j > i) {
      if (!ascii(s.data() + i, j - i)) return false;
      i = j;
    }
    if (i < s.size() && !other(unicode::NextCodePoint(s, i))) return false;
  }
  return true;
}

void PutCode(uint8_t* dst, uint32_t code, int width) {
  if (width == 1) {
    *dst = static_cast<uint8_t>(code);
  } else if (width == 2) {
    const auto v = static_cast<uint16_t>(code);
    std::memcpy(dst, &v, 2);
  } else {
    std::memcpy(dst, &code, 4);
  }
}

// Element offset of the first aligned occurrence of needle in [base, base + n elements).
std::optional<size_t> SearchAligned(const uint8_t* base, size_t n,
                                    const std::vector<uint8_t>& needle, int width) {
  const uint8_t* p = base;
  const uint8_t* end = base + n * static_cast<size_t>(width);
  while (static_cast<size_t>(end - p) >= needle.size()) {
    const void* hit = memmem(p, static_cast<size_t>(end - p), needle.data(), needle.size());
    if (!hit) return std::nullopt;
    const auto offset = static_cast<size_t>(static_cast<const uint8_t*>(hit) - base);
    if (offset % static_cast<size_t>(width) == 0) return offset / static_cast<size_t>(width);
    p = static_cast<const uint8_t*>(hit) + 1;  // straddles two code points: not a match
  }
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------- TextStore

TextStore::TextStore(std::string_view valid_utf8) {
  const size_t n = static_cast<size_t>(unicode::CountCodePoints(valid_utf8));
  cap_ = std::max(n, std::min(n + Slack(n), static_cast<size_t>(kMaxDocumentBytes)));
  gap0_ = 0;
  gap1_ = cap_;
  recode(valid_utf8);
  replace(0, 0, valid_utf8, n);
}

size_t TextStore::memoryBytes() const {
  return data_.capacity() + palette_.capacity() * sizeof(char32_t) +
         codes_.capacity() * sizeof(codes_[0]);
}

uint32_t TextStore::load(size_t slot) const {
  switch (width_) {
    case 1:
      return data_[slot];
    case 2: {
      uint16_t v;
      std::memcpy(&v, &data_[slot * 2], 2);
      return v;
    }
    default: {
      uint32_t v;
      std::memcpy(&v, &data_[slot * 4], 4);
      return v;
    }
  }
}

void TextStore::store(size_t slot, uint32_t code) {
  PutCode(&data_[slot * static_cast<size_t>(width_)], code, width_);
}

char32_t TextStore::decode(uint32_t code) const {
  if (width_ == 1) return code < 0x80 ? code : palette_[code - 0x80];
  if (width_ == 2) return code - kSurrogates < 0x800 ? palette_[code - kSurrogates] : code;
  return code;
}

bool TextStore::lookup(char32_t cp, uint32_t& code) const {
  if (width_ == 4 || (width_ == 1 && cp < 0x80) ||
      (width_ == 2 && cp < 0x10000 && cp - kSurrogates >= 0x800)) {
    code = cp;
    return true;
  }
  if (codes_.empty()) return false;
  const size_t mask = codes_.size() - 1;
  for (size_t i = Slot(cp, mask);; i = (i + 1) & mask) {
    if (codes_[i].first == cp) {
      code = codes_[i].second;
      return true;
    }
    if (codes_[i].first == 0) return false;  // NUL is never a palette entry
  }
}

bool TextStore::encode(char32_t cp, uint32_t& code) {
  if (lookup(cp, code)) return true;
  if (palette_.size() >= PaletteCapacity(width_)) return false;
  code = static_cast<uint32_t>(palette_.size()) + (width_ == 1 ? 0x80 : kSurrogates);
  palette_.push_back(cp);
  if (codes_.empty()) codes_.assign(TableSize(width_), {0, 0});
  const size_t mask = codes_.size() - 1;
  size_t i = Slot(cp, mask);
  while (codes_[i].first != 0) i = (i + 1) & mask;
  codes_[i] = {cp, code};
  return true;
}

bool TextStore::fits(std::string_view valid_utf8) {
  if (width_ == 4) return true;
  uint32_t code;
  return ScanUtf8(
      valid_utf8, [](const char*, size_t) { return true; },
      [&](char32_t cp) { return encode(cp, code); });
}

// Rebuilds the store in the narrowest form that holds the text and extra with
// room to spare; drops palette entries that the text no longer uses.
void TextStore::recode(std::string_view extra_utf8) {
  std::vector<uint64_t> seen(0x110000 / 64);
  size_t wide = 0;
  size_t astral = 0;
  auto note = [&](char32_t cp) {
    if (cp < 0x80 || cp > 0x10FFFF) return;
    uint64_t& word = seen[cp / 64];
    const uint64_t bit = uint64_t{1} << (cp % 64);
    if (word & bit) return;
    word |= bit;
    ++wide;
    if (cp >= 0x10000) ++astral;
  };
  for (size_t i = 0; i < size(); ++i) note(at(i));
  ScanUtf8(
      extra_utf8, [](const char*, size_t) { return true; },
      [&](char32_t cp) {
        note(cp);
        return true;
      });

  TextStore fresh;
  fresh.width_ = wide <= PaletteLimit(1) ? 1 : astral <= PaletteLimit(2) ? 2 : 4;
  fresh.cap_ = cap_;
  fresh.gap0_ = gap0_;
  fresh.gap1_ = gap1_;
  fresh.utf8Size_ = utf8Size_;
  fresh.data_.assign(cap_ * static_cast<size_t>(fresh.width_), 0);
  const size_t gap = gap1_ - gap0_;
  uint32_t code = 0;
  for (size_t i = 0; i < size(); ++i) {
    [[maybe_unused]] const bool ok = fresh.encode(at(i), code);
    assert(ok);
    fresh.store(i < gap0_ ? i : i + gap, code);
  }
  *this = std::move(fresh);
}

void TextStore::moveGap(size_t at) {
  const auto w = static_cast<size_t>(width_);
  if (at < gap0_) {
    const size_t n = gap0_ - at;
    std::memmove(&data_[(gap1_ - n) * w], &data_[at * w], n * w);
    gap0_ = at;
    gap1_ -= n;
  } else if (at > gap0_) {
    const size_t n = at - gap0_;
    std::memmove(&data_[gap0_ * w], &data_[gap1_ * w], n * w);
    gap0_ += n;
    gap1_ += n;
  }
}

void TextStore::reallocate(size_t cap) {
  const auto w = static_cast<size_t>(width_);
  const size_t tail = cap_ - gap1_;
  std::vector<uint8_t> fresh(cap * w);
  std::memcpy(fresh.data(), data_.data(), gap0_ * w);
  std::memcpy(fresh.data() + (cap - tail) * w, data_.data() + gap1_ * w, tail * w);
  data_ = std::move(fresh);
  gap1_ = cap - tail;
  cap_ = cap;
}

void TextStore::reserveGap(size_t n) {
  if (gap1_ - gap0_ >= n) return;
  const size_t need = size() + n;
  // No valid edit makes the text longer than the byte limit, so no slack beyond it.
  const size_t limit = std::max(need, static_cast<size_t>(kMaxDocumentBytes));
  reallocate(std::min(need + Slack(need), limit));
}

void TextStore::replace(size_t at, size_t count, std::string_view valid_utf8, size_t cps) {
  if (!fits(valid_utf8)) {
    recode(valid_utf8);
    [[maybe_unused]] const bool ok = fits(valid_utf8);
    assert(ok);
  }
  utf8Size_ -= utf8Bytes(at, at + count);
  moveGap(at);
  gap1_ += count;
  reserveGap(cps);
  ScanUtf8(
      valid_utf8,
      [&](const char* p, size_t n) {
        if (width_ == 1) {
          std::memcpy(&data_[gap0_], p, n);
          gap0_ += n;
        } else {
          for (size_t k = 0; k < n; ++k) store(gap0_++, static_cast<unsigned char>(p[k]));
        }
        return true;
      },
      [&](char32_t cp) {
        uint32_t code = 0;
        lookup(cp, code);
        store(gap0_++, code);
        return true;
      });
  utf8Size_ += static_cast<int64_t>(valid_utf8.size());
  if (gap1_ - gap0_ > std::max<size_t>(65536, size())) reallocate(size() + Slack(size()));
}

int64_t TextStore::utf8Bytes(size_t from, size_t to) const {
  if (from >= to) return 0;
  if (from == 0 && to == size()) return utf8Size_;
  const size_t gap = gap1_ - gap0_;
  int64_t total = 0;
  auto segment = [&](size_t a, size_t b) {
    if (width_ == 1 && b - a >= 256) {
      uint8_t len[256];
      for (size_t c = 0; c < 256; ++c) {
        len[c] = c < 0x80                     ? 1
                 : c - 0x80 < palette_.size() ? unicode::Utf8Length(palette_[c - 0x80])
                                              : 0;
      }
      for (size_t i = a; i < b; ++i) total += len[data_[i]];
      return;
    }
    for (size_t i = a; i < b; ++i) total += unicode::Utf8Length(decode(load(i)));
  };
  if (from < gap0_) segment(from, std::min(to, gap0_));
  if (to > gap0_) segment(std::max(from, gap0_) + gap, to + gap);
  return total;
}

template <class F>
bool TextStore::forEachChunk(size_t from, size_t to, F&& f) const {
  char buf[4096];
  size_t used = 0;
  auto flush = [&] {
    if (used == 0) return true;
    const bool more = f(std::string_view(buf, used));
    used = 0;
    return more;
  };
  auto segment = [&](size_t a, size_t b) {
    if (width_ != 1) {
      for (size_t i = a; i < b; ++i) {
        if (used > sizeof buf - 4 && !flush()) return false;
        used += unicode::PutUtf8(decode(load(i)), buf + used);
      }
      return true;
    }
    // Runs of ASCII go out straight from the store.
    const uint8_t* p = data_.data();
    size_t i = a;
    while (i < b) {
      size_t j = i;
      for (; j + 8 <= b; j += 8) {
        uint64_t word;
        std::memcpy(&word, p + j, 8);
        if (word & kHighBits) break;
      }
      while (j < b && p[j] < 0x80) ++j;
      if (j > i) {
        if (!flush() || !f(std::string_view(reinterpret_cast<const char*>(p + i), j - i))) {
          return false;
        }
        i = j;
      }
      for (; i < b && p[i] >= 0x80; ++i) {
        if (used > sizeof buf - 4 && !flush()) return false;
        used += unicode::PutUtf8(palette_[p[i] - 0x80], buf + used);
      }
    }
    return true;
  };
  if (from >= to) return true;
  const size_t gap = gap1_ - gap0_;
  if (from < gap0_ && !segment(from, std::min(to, gap0_))) return false;
  if (to > gap0_ && !segment(std::max(from, gap0_) + gap, to + gap)) return false;
  return flush();
}

void TextStore::appendUtf8(std::string& out, size_t from, size_t to) const {
  forEachChunk(from, to, [&](std::string_view chunk) {
    out.append(chunk);
    return true;
  });
}

bool TextStore::forEachUtf8Chunk(ChunkSink sink, void* context) const {
  return forEachChunk(0, size(), [&](std::string_view chunk) { return sink(context, chunk); });
}

bool TextStore::equalsUtf8(size_t from, size_t to, std::string_view other) const {
  size_t offset = 0;
  const bool same = forEachChunk(from, to, [&](std::string_view chunk) {
    if (chunk.size() > other.size() - offset) return false;
    if (std::memcmp(chunk.data(), other.data() + offset, chunk.size()) != 0) return false;
    offset += chunk.size();
    return true;
  });
  return same && offset == other.size();
}

TextStore::Needle TextStore::needle(std::u32string_view query) const {
  Needle n;
  n.length = query.size();
  const auto w = static_cast<size_t>(width_);
  n.bytes.resize(query.size() * w);
  for (size_t i = 0; i < query.size(); ++i) {
    uint32_t code;
    // A code point the store has no code for occurs nowhere in the text.
    if (!lookup(query[i], code)) {
      n.possible = false;
      return n;
    }
    PutCode(&n.bytes[i * w], code, width_);
  }
  return n;
}

std::optional<size_t> TextStore::find(const Needle& needle, size_t from, size_t limit) const {
  const size_t m = needle.length;
  limit = std::min(limit, size());
  if (!needle.possible || m == 0 || from > limit || limit - from < m) return std::nullopt;
  const auto w = static_cast<size_t>(width_);
  const size_t gap = gap1_ - gap0_;
  if (from < gap0_) {
    const size_t end = std::min(limit, gap0_);
    if (end >= from + m) {
      if (auto r = SearchAligned(&data_[from * w], end - from, needle.bytes, width_)) {
        return from + *r;
      }
    }
  }
  // Matches that run across the gap.
  if (m > 1 && gap0_ > 0) {
    const size_t a = std::max(from, gap0_ >= m - 1 ? gap0_ - (m - 1) : size_t{0});
    const size_t b = std::min(limit, gap0_ + m - 1);
    if (a < gap0_ && b > gap0_ && b - a >= m) {
      std::vector<uint8_t> window((b - a) * w);
      std::memcpy(window.data(), &data_[a * w], (gap0_ - a) * w);
      std::memcpy(window.data() + (gap0_ - a) * w, &data_[gap1_ * w], (b - gap0_) * w);
      if (auto r = SearchAligned(window.data(), b - a, needle.bytes, width_); r && a + *r < gap0_) {
        return a + *r;
      }
    }
  }
  const size_t start = std::max(from, gap0_);
  if (limit >= start + m) {
    if (auto r = SearchAligned(&data_[(start + gap) * w], limit - start, needle.bytes, width_)) {
      return start + *r;
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- LineIndex

void LineIndex::build(std::string_view valid_utf8) {
  v_.assign(1, Start{0, 0});
  size_t off = 0;
  int64_t pos = 0;
  while (const void* nl = std::memchr(valid_utf8.data() + off, '\n', valid_utf8.size() - off)) {
    const auto at = static_cast<size_t>(static_cast<const char*>(nl) - valid_utf8.data());
    pos += unicode::CountCodePoints(valid_utf8.substr(off, at - off)) + 1;
    v_.push_back(Start{static_cast<uint32_t>(pos), static_cast<uint32_t>(at + 1)});
    off = at + 1;
  }
  g0_ = v_.size();
  v_.resize(g0_ + std::max<size_t>(64, g0_ / 8));
  g1_ = v_.size();
  hint_ = 0;
}

size_t LineIndex::lineOf(int64_t pos, int64_t length) const {
  const size_t n = count();
  auto holds = [&](size_t line) {
    return line < n && start(line, length) <= pos &&
           (line + 1 == n || start(line + 1, length) > pos);
  };
  if (holds(hint_)) return hint_;
  if (holds(hint_ + 1)) return ++hint_;
  if (g0_ < n && start(g0_, length) <= pos) {
    // After the gap the offsets from the end fall as the lines go on.
    const auto first = v_.begin() + static_cast<ptrdiff_t>(g1_);
    const auto least = static_cast<uint32_t>(length - pos);
    const auto it =
        std::partition_point(first, v_.end(), [&](const Start& s) { return s.cp >= least; });
    hint_ = g0_ + static_cast<size_t>(it - first) - 1;
  } else {
    const auto it = std::upper_bound(v_.begin(), v_.begin() + static_cast<ptrdiff_t>(g0_), pos,
                                     [](int64_t p, const Start& s) { return p < s.cp; });
    hint_ = static_cast<size_t>(it - v_.begin()) - 1;
  }
  return hint_;
}

void LineIndex::moveGap(size_t at, int64_t length, int64_t bytes) {
  const auto len = static_cast<uint32_t>(length);
  const auto size = static_cast<uint32_t>(bytes);
  while (g0_ > at) {
    const Start s = v_[--g0_];
    v_[--g1_] = Start{len - s.cp, size - s.byte};
  }
  while (g0_ < at) {
    const Start s = v_[g1_++];
    v_[g0_++] = Start{len - s.cp, size - s.byte};
  }
}

void LineIndex::push(Start start) {
  if (g0_ == g1_) {
    const size_t n = count();
    const size_t tail = v_.size() - g1_;
    std::vector<Start> fresh(n + std::max<size_t>(64, n / 8));
    std::copy(v_.begin(), v_.begin() + static_cast<ptrdiff_t>(g0_), fresh.begin());
    std::copy(v_.end() - static_cast<ptrdiff_t>(tail), v_.end(),
              fresh.end() - static_cast<ptrdiff_t>(tail));
    g1_ = fresh.size() - tail;
    v_ = std::move(fresh);
  }
  v_[g0_++] = start;
}

void LineIndex::replace(int64_t from, int64_t to, int64_t from_byte, int64_t old_length,
                        int64_t old_bytes, std::string_view inserted) {
  // Lines [first, last) started inside the removed range and lose their LF;
  // they leave without being moved across the gap.
  const size_t first = lineOf(from, old_length) + 1;
  const size_t last = lineOf(to, old_length) + 1;
  if (g0_ >= last) {
    moveGap(last, old_length, old_bytes);
    g0_ = first;
  } else if (g0_ <= first) {
    moveGap(first, old_length, old_bytes);
    g1_ += last - first;
  } else {
    g1_ += last - g0_;
    g0_ = first;
  }
  size_t off = 0;
  int64_t pos = from;
  while (const void* nl = std::memchr(inserted.data() + off, '\n', inserted.size() - off)) {
    const auto at = static_cast<size_t>(static_cast<const char*>(nl) - inserted.data());
    pos += unicode::CountCodePoints(inserted.substr(off, at - off)) + 1;
    push(Start{static_cast<uint32_t>(pos),
               static_cast<uint32_t>(from_byte) + static_cast<uint32_t>(at + 1)});
    off = at + 1;
  }
}

}  // namespace tarvo::text::detail
