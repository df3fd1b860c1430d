#include "document/huge_pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "document/fs_fixture.hpp"
#include "document/internal.hpp"

namespace tarvo::document {
namespace {

bool onHugePageBoundary(const void* p) {
  return reinterpret_cast<uintptr_t>(p) % kHugePage == 0;
}

TEST(HugePages, AdviseEveryWholePageAndAMostlyFullLastOne) {
  constexpr size_t k = kHugePage;
  const struct {
    size_t size;
    size_t advised;
  } cases[] = {
      {k, k},
      {k + 1, k},
      {k + k / 2, k},          // half a page more: left in small pages
      {k + k / 4 * 3, 2 * k},  // three quarters: worth a whole one
      {8323073, 4 * k},        // the largest file the editor opens, plus one
      {4 * k, 4 * k},
  };
  for (const auto& c : cases) EXPECT_EQ(HugePageAdvised(c.size), c.advised) << c.size;
}

// A large file is read into memory on a huge page boundary; small files
// and other allocations are left to malloc.
TEST(HugePages, ALargeFileIsReadOntoAHugePageBoundary) {
  testing::TempDir dir;
  testing::WriteFile(dir / "large", std::string(3 * kHugePage, 'a'));
  testing::WriteFile(dir / "small", "a");
  const Result<FileBytes> large = readRegular(dir / "large");
  ASSERT_TRUE(large) << large.error().Message();
  EXPECT_TRUE(onHugePageBoundary(large->Bytes.data()));
  EXPECT_EQ(large->Bytes, std::string(3 * kHugePage, 'a'));
  const Result<FileBytes> small = readRegular(dir / "small");
  ASSERT_TRUE(small) << small.error().Message();
  EXPECT_EQ(small->Bytes, "a");

  EXPECT_EQ(HugePageAllocate(4 * kHugePage), nullptr) << "without a HugePageAllocations";
  {
    const HugePageAllocations huge;
    EXPECT_EQ(HugePageAllocate(kHugePage - 1), nullptr);
    void* p = HugePageAllocate(kHugePage + 1);
    EXPECT_TRUE(onHugePageBoundary(p));
    std::free(p);
  }
  EXPECT_EQ(HugePageAllocate(4 * kHugePage), nullptr);
}

}  // namespace
}  // namespace tarvo::document
