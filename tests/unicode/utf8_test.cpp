#include "unicode/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarvo::unicode {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
  std::u32string decoded;  // for valid cases
};

const Utf8Case kCases[] = {
    {"empty", "", true, U""},
    {"ascii", "abc", true, U"abc"},
    {"nul is valid UTF-8", std::string("a\0b", 3), true, std::u32string(U"a\0b", 3)},
    {"U+7F", "\x7F", true, U"\x7F"},
    {"U+80", "\xC2\x80", true, U"\u0080"},
    {"U+7FF", "\xDF\xBF", true, U"\u07FF"},
    {"U+800", "\xE0\xA0\x80", true, U"\u0800"},
    {"U+D7FF below surrogates", "\xED\x9F\xBF", true, U"\uD7FF"},
    {"U+E000 above surrogates", "\xEE\x80\x80", true, U"\uE000"},
    {"U+FFFF", "\xEF\xBF\xBF", true, U"\uFFFF"},
    {"U+10000", "\xF0\x90\x80\x80", true, U"\U00010000"},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", true, U"\U0010FFFF"},
    {"mixed widths", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z", true, U"a\u00E9\u4E2D\U0001F600z"},

    {"overlong C0 80", "\xC0\x80", false, U""},
    {"overlong C0 AF", "\xC0\xAF", false, U""},
    {"overlong C1 BF", "\xC1\xBF", false, U""},
    {"overlong E0 80 80", "\xE0\x80\x80", false, U""},
    {"overlong E0 9F BF", "\xE0\x9F\xBF", false, U""},
    {"overlong F0 80 80 80", "\xF0\x80\x80\x80", false, U""},
    {"overlong F0 8F BF BF", "\xF0\x8F\xBF\xBF", false, U""},
    {"surrogate D800", "\xED\xA0\x80", false, U""},
    {"surrogate DFFF", "\xED\xBF\xBF", false, U""},
    {"surrogate pair as CESU-8", "\xED\xA0\xBD\xED\xB8\x80", false, U""},
    {"U+110000", "\xF4\x90\x80\x80", false, U""},
    {"lead F5", "\xF5\x80\x80\x80", false, U""},
    {"lead F7", "\xF7\xBF\xBF\xBF", false, U""},
    {"five-byte form", "\xF8\x88\x80\x80\x80", false, U""},
    {"lead FE", "\xFE", false, U""},
    {"lead FF", "\xFF", false, U""},
    {"truncated 2 at end", "ab\xC3", false, U""},
    {"truncated 3 at end", "ab\xE4\xB8", false, U""},
    {"truncated 4 at end", "ab\xF0\x9F\x98", false, U""},
    {"truncated 4 after lead", "\xF0", false, U""},
    {"truncated 2 in middle", "\xC3z", false, U""},
    {"truncated 3 in middle", "\xE4\xB8z", false, U""},
    {"truncated 4 in middle", "\xF0\x9F\x98z", false, U""},
    {"lead followed by lead", "\xE4\xE4\xB8\xAD", false, U""},
    {"lone continuation 80", "\x80", false, U""},
    {"lone continuation BF", "a\xBF", false, U""},
    {"extra continuation", "\xC3\xA9\xA9", false, U""},
    {"latin-1 e acute", "caf\xE9", false, U""},
};

TEST(Utf8Test, ValidationTable) {
  for (const auto& c : kCases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.name;
}

TEST(Utf8Test, DecodeAndEncodeValidTable) {
  for (const auto& c : kCases) {
    if (!c.valid) continue;
    EXPECT_EQ(DecodeUtf8(c.bytes), c.decoded) << c.name;
    EXPECT_EQ(EncodeUtf8(c.decoded), c.bytes) << c.name;
    EXPECT_EQ(CountCodePoints(c.bytes), static_cast<int64_t>(c.decoded.size())) << c.name;
  }
}

// Every two-byte input against the definition: ASCII pairs and C2..DF
// followed by one continuation byte, nothing else.
TEST(Utf8Test, EveryTwoByteInput) {
  for (int b0 = 0; b0 < 256; ++b0) {
    for (int b1 = 0; b1 < 256; ++b1) {
      const char bytes[] = {static_cast<char>(b0), static_cast<char>(b1)};
      const bool valid =
          (b0 < 0x80 && b1 < 0x80) || (b0 >= 0xC2 && b0 <= 0xDF && b1 >= 0x80 && b1 <= 0xBF);
      ASSERT_EQ(IsValidUtf8(std::string_view(bytes, 2)), valid) << std::hex << b0 << " " << b1;
    }
  }
}

// Each scalar value encodes to a valid sequence of the predicted length and
// decodes back; each surrogate's three-byte form is refused.
TEST(Utf8Test, RoundTripOfEveryCodePoint) {
  std::string bytes;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    bytes.clear();
    AppendUtf8(bytes, cp);
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    ASSERT_EQ(IsValidUtf8(bytes), !surrogate) << std::hex << static_cast<uint32_t>(cp);
    if (surrogate) continue;
    ASSERT_EQ(bytes.size(), static_cast<size_t>(Utf8Length(cp)));
    size_t at = 0;
    ASSERT_EQ(NextCodePoint(bytes, at), cp);
    ASSERT_EQ(at, bytes.size());
  }
}

// The fast path reads ASCII a word at a time; a non-ASCII byte anywhere in a
// word, at any alignment of the data, must still be looked at.
// Validation skips plain ASCII in blocks: a sequence or a NUL anywhere in a
// run longer than two blocks, at every alignment, is judged the same.
TEST(Utf8Test, NonAsciiAtEveryOffsetOfAsciiRun) {
  constexpr size_t kLength = 150;  // more than two blocks of 64 and a ragged tail
  const struct {
    const char* name;
    std::string insert;
    bool valid;
  } inserts[] = {
      {"lone continuation", "\x80", false},     {"byte FF", "\xFF", false},
      {"overlong", "\xC0\xAF", false},          {"surrogate", "\xED\xA0\x80", false},
      {"two bytes", "\xC3\xA9", true},          {"three bytes", "\xE4\xB8\xAD", true},
      {"four bytes", "\xF0\x9F\x98\x80", true}, {"NUL", std::string(1, '\0'), true},
  };
  for (size_t shift = 0; shift < 8; ++shift) {
    for (const auto& insert : inserts) {
      for (size_t at = 0; at + insert.insert.size() <= kLength; ++at) {
        std::string storage(shift + kLength, 'a');
        storage.replace(shift + at, insert.insert.size(), insert.insert);
        const std::string_view text = std::string_view(storage).substr(shift);
        ASSERT_EQ(IsValidUtf8(text), insert.valid)
            << insert.name << " at " << at << ", data shifted by " << shift;
        ASSERT_EQ(IsUtf8Text(text), insert.valid && insert.insert[0] != '\0')
            << insert.name << " at " << at << ", data shifted by " << shift;
      }
    }
  }
}

TEST(Utf8Test, BadByteAfterSequenceRestartsScan) {
  for (size_t gap = 0; gap < 20; ++gap) {
    std::string text = "\xC3\xA9" + std::string(gap, 'x') + "\x80" + std::string(20, 'y');
    EXPECT_FALSE(IsValidUtf8(text)) << gap;
    text = "\xE4\xB8\xAD" + std::string(gap, 'x') + "\xE4\xB8";
    EXPECT_FALSE(IsValidUtf8(text)) << gap;
  }
}

// Both repairs keep every valid sequence and put one stand-in for each byte
// that starts none: U+FFFD, or \xHH, which hides nothing.
TEST(Utf8Test, RepairsStandInForEachBadByte) {
  const struct {
    std::string bytes;
    std::string sanitized;
    std::string escaped;
  } cases[] = {
      {"a\x9b"
       "2J",
       "a\uFFFD"
       "2J",
       "a\\x9b2J"},
      {"\xC0\xAF", "\uFFFD\uFFFD", "\\xc0\\xaf"},
      {"ab\xE4\xB8", "ab\uFFFD\uFFFD", "ab\\xe4\\xb8"},
      {"\xE4\xE4\xB8\xAD", "\uFFFD中", "\\xe4中"},
      {"caf\xE9", "caf\uFFFD", "caf\\xe9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sanitize(c.bytes), c.sanitized) << c.escaped;
    EXPECT_EQ(EscapeInvalid(c.bytes), c.escaped);
  }
  for (const Utf8Case& c : kCases) {
    if (c.valid) {
      EXPECT_EQ(Sanitize(c.bytes), c.bytes) << c.name;
      EXPECT_EQ(EscapeInvalid(c.bytes), c.bytes) << c.name;
    } else {
      EXPECT_TRUE(IsValidUtf8(Sanitize(c.bytes))) << c.name;
      EXPECT_TRUE(IsValidUtf8(EscapeInvalid(c.bytes))) << c.name;
    }
  }
}

TEST(Utf8Test, HasNul) {
  EXPECT_FALSE(HasNul(""));
  EXPECT_FALSE(HasNul("abc\xC3\xA9"));
  EXPECT_TRUE(HasNul(std::string("\0", 1)));
  EXPECT_TRUE(HasNul(std::string(1000, 'a') + std::string("\0", 1)));
}

}  // namespace
}  // namespace tarvo::unicode
