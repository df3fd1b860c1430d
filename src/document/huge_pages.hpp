#pragma once

#include <cstddef>

// A file's text is read into memory that the kernel can fill with 2 MiB
// pages: thousands of page faults become a handful, which matters most
// where a fault is dear (virtual machines).
namespace tarvo::document {

inline constexpr size_t kHugePage = size_t{1} << 21;

// While one lives, an allocation of at least kHugePage bytes made with
// operator new on this thread starts on a kHugePage boundary, and its
// whole pages are advised for transparent huge pages: every one but a
// last one that would be mostly empty, so that a file just over a page
// does not cost nearly two. Where the system offers no huge pages the
// advice is quietly ignored. It takes the program's operator new from
// huge_page_new.cpp; without it nothing changes.
class HugePageAllocations {
 public:
  HugePageAllocations();
  ~HugePageAllocations();
  HugePageAllocations(const HugePageAllocations&) = delete;
  HugePageAllocations& operator=(const HugePageAllocations&) = delete;

 private:
  bool was_;
};

// How many bytes from the start of an allocation of size bytes are advised.
size_t HugePageAdvised(size_t size);

// For operator new: size bytes from malloc's family as described above, or
// nullptr when no HugePageAllocations lives on this thread, size is
// smaller than a page, or the memory cannot be had.
void* HugePageAllocate(size_t size);

}  // namespace tarvo::document
