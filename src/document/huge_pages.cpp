/*
 * A thread-local flag, set while a HugePageAllocations lives and restored to its earlier value
 * afterwards so that they nest, lets HugePageAllocate hand out huge-page-aligned memory with
 * advice.
 */
#include "document/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdlib>

namespace tarvo::document {
namespace {

thread_local bool t_huge = false;

// A last page less full than this stays in small pages.
constexpr size_t kLeastTail = kHugePage / 4 * 3;

}  // namespace

void* HugePageAllocate(size_t size) {
  if (!t_huge || size < kHugePage) return nullptr;
  const size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) return nullptr;
  if (const size_t advised = HugePageAdvised(size); advised != 0) {
    ::madvise(p, advised, MADV_HUGEPAGE);
  }
  return p;
}

HugePageAllocations::HugePageAllocations() : was_(t_huge) {
  t_huge = true;
}

HugePageAllocations::~HugePageAllocations() {
  t_huge = was_;
}

size_t HugePageAdvised(size_t size) {
  const size_t whole = size / kHugePage * kHugePage;
  // With 2 MiB pages kLeastTail is 1.5 MiB: 3.6 MiB advises 4 MiB, while 3.2 MiB advises only 2
  // MiB.
  return size - whole >= kLeastTail ? whole + kHugePage : whole;
}

}  // namespace tarvo::document
