#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo::bench {

// Just under the size limit, so that typing is still accepted: the size of
// the editor benchmarks' files, many-line and one-line.
inline constexpr size_t kEditorFileBytes = 8323072;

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

// The long-line files: one line, no line break, of one kind of text.
enum class LineKind { kAscii, kTabs, kCjk, kMixed };
inline constexpr const char* kLineKindNames[] = {"ascii", "tabs", "cjk", "mixed"};

// Stands once in the middle of a long line, so a driver can find the middle.
inline constexpr std::string_view kMiddleMark = "MIDDLE-OF-THE-LINE";

// One line of exactly `bytes` bytes of the given kind. Deterministic.
inline std::string OneLine(LineKind kind, size_t bytes) {
  static const char* const kAscii[] = {"return", "value", "buffer", "const", "index", "line",
                                       "the",    "of",    "editor", "if",    "for",   "size"};
  static const char* const kCjk[] = {"中文",     "编辑器", "终端窗口", "文本文件", "你好世界",
                                     "测试数据", "汉字",   "光标位置", "，",       "。"};
  static const char* const kOther[] = {"😀",  "🚀 ",     "e\u0301", "👨\u200D👩\u200D👧",
                                       "🇫🇷", "naïve ", "\t",      "中文"};
  std::string text;
  text.reserve(bytes + 64);
  uint64_t seed = 7 + static_cast<uint64_t>(kind);
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(seed >> 33);
  };
  bool marked = false;
  while (text.size() < bytes) {
    if (!marked && text.size() >= bytes / 2) {
      text += kMiddleMark;
      marked = true;
    }
    const uint32_t pick = next();
    switch (kind) {
      case LineKind::kAscii:
        text += kAscii[pick % 12];
        text += ' ';
        break;
      case LineKind::kTabs:
        // Tab stops everywhere: each word ends at one, one or two TABs on.
        text += kAscii[pick % 12];
        text += pick % 5 == 0 ? "\t\t" : "\t";
        break;
      case LineKind::kCjk:
        text += kCjk[pick % 10];
        break;
      case LineKind::kMixed:
        text += pick % 3 == 0 ? kOther[next() % 8] : kAscii[pick % 12];
        text += ' ';
        break;
    }
  }
  // Cut at a character boundary, then pad with ASCII to the exact size.
  text.resize(bytes);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
  if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
  text.append(bytes - text.size(), 'x');
  return text;
}

}  // namespace tarvo::bench
