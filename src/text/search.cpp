// Buffer: Find, ReplaceAll and Indent, all of which change text through Replace.
#include <algorithm>

#include "text/buffer.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::text {

// Equal UTF-8 bytes are equal code points, so the search runs on code points.
// A query that is not UTF-8 could only match part of a character: no match.
bool Buffer::Find(std::string_view query) {
  if (query.empty() || !unicode::IsValidUtf8(query)) return false;
  const auto needle = text_.needle(unicode::DecodeUtf8(query));
  const auto m = static_cast<int64_t>(needle.length);
  const int64_t length = Length().value();
  const int64_t base = clamp(Cursor).value();
  auto at = text_.find(needle, static_cast<size_t>(base), static_cast<size_t>(length));
  if (!at) {
    // Nothing starts at or after base, so a wrapped match starts before it.
    at = text_.find(needle, 0, static_cast<size_t>(std::min(length, base + m - 1)));
  }
  if (!at) return false;
  Anchor = static_cast<int64_t>(*at);
  Cursor = static_cast<int64_t>(*at) + m;
  return true;
}

int64_t Buffer::ReplaceAll(std::string_view old_text, std::string_view new_text) {
  if (old_text.empty() || !unicode::IsValidUtf8(old_text)) return 0;
  const auto needle = text_.needle(unicode::DecodeUtf8(old_text));
  const size_t m = needle.length;
  const size_t length = text_.size();
  std::vector<uint32_t> matches;
  for (auto at = text_.find(needle, 0, length); at; at = text_.find(needle, *at + m, length)) {
    matches.push_back(static_cast<uint32_t>(*at));
  }
  if (matches.empty()) return 0;
  const auto count = static_cast<int64_t>(matches.size());
  const int64_t size = text_.utf8Size() + count * (static_cast<int64_t>(new_text.size()) -
                                                   static_cast<int64_t>(old_text.size()));
  if (size > kMaxDocumentBytes) return 0;
  // Replace would refuse such a text; refuse before building it.
  if (unicode::HasNul(new_text) || !unicode::IsValidUtf8(new_text)) return 0;

  std::string result;
  result.reserve(static_cast<size_t>(size));
  size_t done = 0;
  for (const uint32_t at : matches) {
    text_.appendUtf8(result, done, at);
    result += new_text;
    done = at + m;
  }
  text_.appendUtf8(result, done, length);

  const Pos cursor = Cursor;
  const Pos anchor = Anchor;
  Anchor = 0;
  Cursor = Length();
  if (!Replace(result)) {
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
