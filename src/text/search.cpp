// Buffer: Find, ReplaceAll and Indent, all of which change text through Replace.
#include <algorithm>
#include <cstring>

#include "text/buffer.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::text {

// Equal UTF-8 bytes are equal code points, and in valid UTF-8 a valid query
// can only match whole characters, so the search runs on the bytes. A query
// that is not UTF-8 could only match part of a character: no match.
bool Buffer::Find(std::string_view query) {
  if (query.empty() || !unicode::IsValidUtf8(query)) return false;
  const auto m = static_cast<int64_t>(query.size());
  const int64_t size = text_.bytes();
  const int64_t base = text_.byteOf(clamp(Cursor).value());
  auto at = text_.find(query, base, size);
  if (!at) {
    // Nothing starts at or after base, so a wrapped match starts before it.
    at = text_.find(query, 0, std::min(size, base + m - 1));
  }
  if (!at) return false;
  Anchor = text_.posOfByte(*at);
  Cursor = Anchor + unicode::CountCodePoints(query);
  return true;
}

int64_t Buffer::ReplaceAll(std::string_view old_text, std::string_view new_text) {
  if (old_text.empty() || !unicode::IsValidUtf8(old_text)) return 0;
  const int64_t old_size = text_.bytes();
  int64_t count = 0;
  text_.forEachMatch(old_text, 0, old_size, [&](int64_t) {
    ++count;
    return true;
  });
  if (count == 0) return 0;
  const int64_t size = old_size + count * (static_cast<int64_t>(new_text.size()) -
                                           static_cast<int64_t>(old_text.size()));
  if (size > kMaxDocumentBytes) return 0;
  // Replace would refuse such a text; refuse before building it.
  if (unicode::HasNul(new_text) || !unicode::IsValidUtf8(new_text)) return 0;

  // The result goes straight into a block of its own; the old text stays
  // where it is, in the history.
  int64_t cps = 0;
  detail::Piece built = detail::Storage::Fill(static_cast<size_t>(size), [&](char* out) {
    char* w = out;
    auto copy = [&](std::string_view run) {
      std::memcpy(w, run.data(), run.size());
      w += run.size();
      return true;
    };
    int64_t done = 0;
    text_.forEachMatch(old_text, 0, old_size, [&](int64_t at) {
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

void Buffer::Indent(bool unindent) {
  auto [start, end] = Range();
  if (start == end && !unindent) {
    Replace("    ");
    return;
  }
  const Pos line_start = Bounds(start).first;
  // A selection that ends at the very start of a line leaves that line alone.
  if (end > start && At(end - 1) == U'\n') --end;
  const Pos line_end = Bounds(end).second;

  const std::string block = Utf8(line_start, line_end);
  std::string out;
  const auto lines = static_cast<size_t>(std::count(block.begin(), block.end(), '\n')) + 1;
  out.reserve(block.size() + (unindent ? 0 : 4 * lines));
  size_t at = 0;
  while (true) {
    const size_t nl = std::min(block.find('\n', at), block.size());
    std::string_view line(block.data() + at, nl - at);
    if (!unindent) {
      out += "    ";
    } else if (!line.empty() && line[0] == '\t') {
      line.remove_prefix(1);
    } else {
      size_t spaces = 0;
      while (spaces < 4 && spaces < line.size() && line[spaces] == ' ') ++spaces;
      line.remove_prefix(spaces);
    }
    out += line;
    if (nl == block.size()) break;
    out += '\n';
    at = nl + 1;
  }

  Anchor = line_start;
  Cursor = line_end;
  Replace(out);
  Anchor = line_start;
}

}  // namespace tarvo::text
