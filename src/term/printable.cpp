#include "term/printable.hpp"

#include "base/hex.hpp"

namespace tarvo::term {

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // C0 controls, DEL, and C1 controls in their UTF-8 form (C2 80..9F).
    const bool c1 = b == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (b >= 0x20 && b != 0x7F && !c1) {
      out += text[i];
      continue;
    }
    for (size_t k = 0; k < (c1 ? 2u : 1u); ++k) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(text[i + k]), 2);
    }
    if (c1) ++i;
  }
  return out;
}

}  // namespace tarvo::term
