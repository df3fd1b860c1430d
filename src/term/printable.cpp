#include "term/printable.hpp"

#include "base/hex.hpp"
#include "unicode/grapheme.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::term {

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t length = unicode::SequenceLength(static_cast<unsigned char>(text[i]));
    // Bytes that start no valid sequence cannot make a control; they pass.
    if (length == 0 || i + length > text.size() || !unicode::IsValidUtf8(text.substr(i, length))) {
      out += text[i++];
      continue;
    }
    size_t next = i;
    const char32_t cp = unicode::NextCodePoint(text, next);
    if (!unicode::IsShownAsStandIn(cp)) {
      out.append(text, i, length);
    } else if (cp < 0x100) {
      for (size_t k = i; k < next; ++k) {
        out += "\\x";
        AppendHex(out, static_cast<unsigned char>(text[k]), 2);
      }
    } else {
      out += "\\u";
      AppendHex(out, cp, 4);
    }
    i = next;
  }
  return out;
}

}  // namespace tarvo::term
