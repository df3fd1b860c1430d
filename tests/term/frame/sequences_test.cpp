// A frame is weighed by counting the bytes of its sequences and then
// written: a count that differs from what is written picks the longer way.
#include "term/frame/sequences.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace tarvo::term::sequences {
namespace {

TEST(SequencesTest, CountedBytesAreTheWrittenOnes) {
  for (const int n : {0, 1, 2, 9, 10, 99, 100, 999, 1000, 2047, 65535, -1, -10, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(n);
    std::string written;
    AppendInt(written, n);
    EXPECT_EQ(written, std::to_string(n));
    ByteCount counted;
    AppendInt(counted, n);
    EXPECT_EQ(counted.size(), written.size());
    EXPECT_EQ(CsiSize(n), Csi(n, 'C').size());
  }
  // The default parameter is left out.
  EXPECT_EQ(Csi(1, 'C'), "\x1b[C");
  EXPECT_EQ(CsiSize(1), 3u);
}

}  // namespace
}  // namespace tarvo::term::sequences
