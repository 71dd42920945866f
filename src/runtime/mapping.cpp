// Mapping anonymous memory on a huge-page boundary.
#include "runtime/mapping.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace scrap {

// A fresh mapping is usually aligned already; otherwise twice the size is
// mapped and the unaligned ends are cut off.
void* mapAligned(size_t size, size_t alignment) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if ((reinterpret_cast<uintptr_t>(p) & (alignment - 1)) == 0) return p;
  munmap(p, size);
  p = mmap(nullptr, size + alignment, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<uintptr_t>(p);
  uintptr_t aligned = (start + alignment - 1) & ~(alignment - 1);
  if (aligned > start) munmap(p, aligned - start);
  if (uintptr_t tail = start + alignment - aligned; tail > 0)
    munmap(reinterpret_cast<void*>(aligned + size), tail);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace scrap
