#include "term/frame/printable.hpp"

#include "base/hex.hpp"
#include "unicode/grapheme.hpp"
#include "unicode/utf8.hpp"

namespace tarvo::term {

std::string Printable(std::string_view text) {
  const std::string valid = unicode::EscapeInvalid(text);
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size();) {
    size_t next = i;
    const char32_t cp = unicode::NextCodePoint(valid, next);
    if (!unicode::IsShownAsStandIn(cp)) {
      out.append(valid, i, next - i);
    } else if (cp < 0x100) {
      // Each byte of the encoding is escaped, so U+0085 (UTF-8 C2 85) becomes \xC2\x85.
      for (size_t k = i; k < next; ++k) {
        out += "\\x";
        AppendHex(out, static_cast<unsigned char>(valid[k]), 2);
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
