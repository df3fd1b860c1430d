#pragma once

#include <cstdint>
#include <string>

namespace tarvo::bench {

// Realistic text of about `bytes` bytes: source-like ASCII lines of varied
// length with some CJK and emoji, LF line endings. Deterministic.
inline std::string RealisticText(size_t bytes) {
  static const char* const kWords[] = {"return", "value",  "buffer", "const", "index", "line",
                                       "the",    "of",     "editor", "if",    "for",   "size",
                                       "中文",   "测试",   "😀",     "naïve", "count", "text"};
  std::string text;
  text.reserve(bytes + 128);
  uint64_t seed = 42;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(seed >> 33);
  };
  while (text.size() < bytes) {
    const int indent = static_cast<int>(next() % 4) * 4;
    text.append(static_cast<size_t>(indent), ' ');
    const int words = 2 + static_cast<int>(next() % 12);
    for (int w = 0; w < words; ++w) {
      // CJK and emoji are rare, as in most real files.
      uint32_t pick = next() % 100;
      const char* word = pick < 3 ? kWords[12 + pick] : kWords[next() % 12];
      if (w) text += ' ';
      text += word;
    }
    text += '\n';
  }
  while (text.size() > bytes) text.pop_back();
  // Do not end inside a multi-byte character.
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0x80)) text.pop_back();
  return text;
}

}  // namespace tarvo::bench
