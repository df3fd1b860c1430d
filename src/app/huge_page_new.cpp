// The program's operator new, so that the text of a file can be read into
// huge pages (huge_pages.hpp). Every allocation comes from malloc's family,
// aligned or not, so that free releases each one whichever way it was made.
#include <cstdlib>
#include <new>

#include "document/huge_pages.hpp"

void* operator new(size_t size) {
  if (void* p = tarvo::document::HugePageAllocate(size)) return p;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
  std::free(p);
}

void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
