// Each ASCII shortcut against the general rule it stands in for.
#include "unicode/ascii.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>

#include "unicode/grapheme.hpp"

namespace tarvo::unicode {
namespace {

// Code points to put after ASCII: all of it, and the non-ASCII classes
// whose rules look back (marks, joiners, prepended marks, wide letters).
std::u32string Followers() {
  std::u32string out;
  for (char32_t c = 0; c < 0x80; ++c) out += c;
  out += U"\u0301\u200D\uFE0F\u0903\u0600\u4E2D\U0001F600\U0001F1EB";
  return out;
}

TEST(AsciiTest, LoneAsciiIsAClusterOfOneColumnWhateverFollows) {
  for (char32_t c = 0; c < 0x80; ++c) {
    SCOPED_TRACE(static_cast<uint32_t>(c));
    EXPECT_EQ(IsPrintableAscii(c), !IsAsciiControl(c) && IsAscii(c));
    if (!IsPrintableAscii(c)) {
      EXPECT_TRUE(IsStandInCodePoint(c));
      continue;
    }
    EXPECT_FALSE(IsStandInCodePoint(c));
    EXPECT_EQ(CodePointWidth(c), 1);
    for (const char32_t next : Followers()) {
      ClusterBreaker breaker;
      breaker.BreakBefore(c);
      // The segmenter joins nothing ASCII to it; only a non-ASCII follower
      // may, which IsLoneAscii leaves to the slow path.
      if (IsLoneAscii(c, next)) {
        EXPECT_TRUE(breaker.BreakBefore(next)) << uint32_t{next};
      } else {
        EXPECT_FALSE(IsAscii(next)) << uint32_t{next};  // gives up only where it must
      }
    }
  }
}

TEST(AsciiTest, PlainBytesAreClustersOfOneColumnAfterEachOther) {
  for (char32_t a = 0; a < 0x80; ++a) {
    if (!IsPlainByte(a)) continue;
    EXPECT_EQ(DisplayWidth(std::u32string(1, a), 0), 1) << uint32_t{a};
    for (char32_t b = 0; b < 0x80; ++b) {
      if (!IsPlainByte(b)) continue;
      int32_t state = 0;
      EXPECT_TRUE(BreakBetween(a, b, &state)) << uint32_t{a} << " " << uint32_t{b};
    }
  }
  // The ones left out are the ones that need the slow path.
  EXPECT_FALSE(IsPlainByte(U'\t'));
  EXPECT_FALSE(IsPlainByte(U'\n'));
  EXPECT_FALSE(IsPlainByte(0x80));
}

TEST(AsciiTest, PlainBytePrefixMatchesTheByteByByteCheck) {
  const unsigned char kinds[] = {'a',  ' ',  '~',  0x0A, 0x0B, 0x09,
                                 0x00, 0x1F, 0x7F, 0x80, 0xC3, 0xFF};
  std::mt19937 rng(3);
  for (int round = 0; round < 5000; ++round) {
    std::string text(rng() % 40, 'x');
    for (char& c : text) c = static_cast<char>(rng() % 16 ? 'a' : kinds[rng() % std::size(kinds)]);
    size_t slow = 0;
    while (slow < text.size() && IsPlainByte(static_cast<unsigned char>(text[slow]))) ++slow;
    ASSERT_EQ(PlainBytePrefix(text), slow) << text;
  }
}

TEST(AsciiTest, LeadBytesSixteenAtATimeAsOneAtATime) {
  std::array<unsigned char, 256> all;
  for (int b = 0; b < 256; ++b) all[static_cast<size_t>(b)] = static_cast<unsigned char>(b);
  for (size_t block = 0; block < all.size(); block += 16) {
    const bytes::Vec leads = IsUtf8Lead(bytes::Load(reinterpret_cast<const char*>(&all[block])));
    signed char lanes[16];
    std::memcpy(lanes, &leads, sizeof lanes);
    for (size_t i = 0; i < 16; ++i) {
      const unsigned char b = all[block + i];
      EXPECT_EQ(lanes[i] != 0, IsUtf8Lead(b)) << int{b};
      EXPECT_EQ(IsUtf8Lead(b), b < 0x80 || b >= 0xC0) << int{b};
    }
  }
}

// The segmenter, told only the class of an ASCII code point before, decides
// every break and state as if told the code point itself.
TEST(AsciiTest, AsciiClassIsAllTheSegmenterNeeds) {
  for (char32_t c = 1; c < 0x80; ++c) {
    for (const char32_t next : Followers()) {
      int32_t state = 0;
      int32_t class_state = 0;
      const bool brk = BreakBetween(c, next, &state);
      ASSERT_EQ(BreakBetween(AsciiClass(c), next, &class_state), brk)
          << uint32_t{c} << " " << uint32_t{next};
      ASSERT_EQ(class_state, state) << uint32_t{c} << " " << uint32_t{next};
    }
  }
}

}  // namespace
}  // namespace tarvo::unicode
