// Searching the storage's bytes, and Buffer's Find and ReplaceAll (which
// changes text through Replace).
#include "text/search.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/byte_scan.hpp"
#include "text/buffer.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::text {

namespace detail {

void ForEachMatch(const Storage& text, std::string_view needle, Bytes from_byte, Bytes limit_byte,
                  FunctionRef<bool(Bytes)> f) {
  const int64_t from = from_byte.value();
  const int64_t limit = limit_byte.value();
  const size_t m = needle.size();
  if (m == 0 || limit - from < static_cast<int64_t>(m)) return;
  // Matches that run across two runs are looked for in a window of the last
  // m - 1 bytes before a run and the first m - 1 bytes of it.
  std::string carry;
  int64_t carry_at = from;
  int64_t run_at = from;
  int64_t next = from;  // no match may start before it
  auto scan = [&](std::string_view hay, int64_t hay_at, size_t starts_below) {
    size_t i = next > hay_at ? static_cast<size_t>(next - hay_at) : 0;
    while (i + m <= hay.size()) {
      const size_t at = i + bytes::Find(hay.substr(i), needle);
      if (at + m > hay.size()) break;
      if (at >= starts_below) break;
      if (!f(hay_at + static_cast<int64_t>(at))) return false;
      next = hay_at + static_cast<int64_t>(at + m);
      i = at + m;
    }
    return true;
  };
  text.forEachRun(from, limit, [&](std::string_view run) {
    if (!carry.empty()) {
      const std::string window = carry + std::string(run.substr(0, m - 1));
      if (!scan(window, carry_at, carry.size())) return false;
    }
    if (!scan(run, run_at, run.size())) return false;
    carry += run.substr(run.size() > m - 1 ? run.size() - (m - 1) : 0);
    if (carry.size() > m - 1) carry.erase(0, carry.size() - (m - 1));
    run_at += static_cast<int64_t>(run.size());
    carry_at = run_at - static_cast<int64_t>(carry.size());
    return true;
  });
}

std::optional<Bytes> FindFirst(const Storage& text, std::string_view needle, Bytes from,
                               Bytes limit) {
  std::optional<Bytes> hit;
  ForEachMatch(text, needle, from, limit, [&](Bytes at) {
    hit = at;
    return false;
  });
  return hit;
}

}  // namespace detail

// Equal UTF-8 bytes are equal code points, and in valid UTF-8 a valid query
// can only match whole characters, so the search runs on the bytes. A query
// that is not UTF-8 could only match part of a character: no match.
bool Buffer::Find(std::string_view query) {
  if (query.empty() || !unicode::IsValidUtf8(query)) return false;
  const Bytes m = static_cast<int64_t>(query.size());
  const Bytes size = text_.bytes();
  const Bytes base = text_.byteOf(clamp(Cursor));
  auto at = detail::FindFirst(text_, query, base, size);
  if (!at) {
    // Nothing starts at or after base, so a wrapped match starts before it.
    at = detail::FindFirst(text_, query, 0, std::min(size, base + m - 1));
  }
  if (!at) return false;
  Anchor = text_.posOfByte(*at);
  Cursor = Anchor + unicode::CountCodePoints(query);
  return true;
}

int64_t Buffer::ReplaceAll(std::string_view old_text, std::string_view new_text) {
  if (old_text.empty() || !unicode::IsValidUtf8(old_text)) return 0;
  const Bytes old_size = text_.bytes();
  int64_t count = 0;
  detail::ForEachMatch(text_, old_text, 0, old_size, [&](Bytes) {
    ++count;
    return true;
  });
  if (count == 0) return 0;
  const Bytes size =
      old_size +
      Bytes(static_cast<int64_t>(new_text.size()) - static_cast<int64_t>(old_text.size())) * count;
  if (size > kMaxDocumentBytes) return 0;
  // Replace would refuse such a text; refuse before building it.
  if (unicode::HasNul(new_text) || !unicode::IsValidUtf8(new_text)) return 0;

  // The result goes straight into a block of its own; the old text stays
  // where it is, in the history.
  Pos cps = 0;
  detail::Piece built = detail::FillPiece(static_cast<size_t>(size.value()), [&](char* out) {
    char* w = out;
    auto copy = [&](std::string_view run) {
      std::memcpy(w, run.data(), run.size());
      w += run.size();
      return true;
    };
    Bytes done = 0;
    detail::ForEachMatch(text_, old_text, 0, old_size, [&](Bytes at) {
      text_.forEachRun(done, at, copy);
      copy(new_text);
      done = at + static_cast<int64_t>(old_text.size());
      return true;
    });
    text_.forEachRun(done, old_size, copy);
    // As in Replace, every CR LF of the new text becomes LF.
    const std::string_view built_text(out, static_cast<size_t>(w - out));
    const size_t kept = JoinCrLf(out, built_text.size());
    cps = unicode::CountCodePoints(std::string_view(out, kept));
    return kept;
  });

  const Pos cursor = Cursor;
  const Pos anchor = Anchor;
  Anchor = 0;
  Cursor = Length();
  if (!replaceRange(0, Length(), {std::move(built)}, {}, cps)) {
    Cursor = cursor;
    Anchor = anchor;
    return 0;
  }
  return count;
}

}  // namespace tarvo::text
