// Anonymous memory straight from the system, aligned so that the kernel can
// back it with transparent huge pages (2 MiB on the machines this runs on).
// Used for the large, long-lived buffers of a run: the tree's arena blocks and
// a downloaded page.
#pragma once

#include <cstddef>

namespace scrap {

inline constexpr size_t kHugePageSize = size_t{2} << 20;

// A region of `size` bytes (a multiple of `alignment`, itself a power of two
// and a multiple of the system page) aligned to `alignment`, readable and
// writable, or null when the system refuses. Released with munmap.
void* mapAligned(size_t size, size_t alignment);

// Rounds up to a multiple of `alignment`, a power of two.
constexpr size_t roundUp(size_t size, size_t alignment) {
  return (size + alignment - 1) & ~(alignment - 1);
}

}  // namespace scrap
