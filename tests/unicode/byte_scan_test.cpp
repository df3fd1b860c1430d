// The sixteen-at-a-time byte scans against plain loops, at every offset and
// length around their block sizes.
#include "base/byte_scan.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tarvo::bytes {
namespace {

auto IsLf = [](Vec v) { return IsByte(v, '\n'); };
auto IsLfByte = [](unsigned char c) { return c == '\n'; };

TEST(ByteScanTest, CountAndNthAgreeWithLoops) {
  std::mt19937 rng(3);
  for (size_t n = 0; n < 300; ++n) {
    std::string s(n, 'a');
    for (char& c : s) c = rng() % 5 == 0 ? '\n' : 'a';
    uint64_t expected = 0;
    for (const char c : s) expected += c == '\n';
    ASSERT_EQ(Count(s.data(), s.size(), IsLf, IsLfByte), expected) << n;
    uint64_t k = 0;
    for (size_t i = 0; i < n; ++i) {
      if (s[i] != '\n') continue;
      ASSERT_EQ(Nth(s.data(), s.size(), ++k, IsLf, IsLfByte), i) << n << " " << k;
    }
    ASSERT_EQ(Nth(s.data(), s.size(), k + 1, IsLf, IsLfByte), n);
  }
}

TEST(ByteScanTest, CountersDoNotOverflow) {
  const std::string s(16 * 300, '\n');  // past 255 rounds of one counter
  EXPECT_EQ(Count(s.data(), s.size(), IsLf, IsLfByte), s.size());
}

TEST(ByteScanTest, FindAgreesWithStdFind) {
  std::mt19937 rng(9);
  for (int round = 0; round < 20000; ++round) {
    std::string hay(rng() % 70, 'a');
    for (char& c : hay) c = "ab\xC3\xA9"[rng() % 4];
    std::string needle(rng() % 5, 'a');
    for (char& c : needle) c = "ab\xC3\xA9"[rng() % 4];
    if (rng() % 3 == 0 && hay.size() >= needle.size()) {
      // Plant it, often right at the end or across a block of sixteen.
      const size_t at =
          rng() % 2 ? hay.size() - needle.size() : rng() % (hay.size() - needle.size() + 1);
      hay.replace(at, needle.size(), needle);
    }
    const size_t expected = hay.find(needle);
    ASSERT_EQ(Find(hay, needle), expected == std::string::npos ? hay.size() : expected)
        << hay << " / " << needle;
  }
}

}  // namespace
}  // namespace tarvo::bytes
