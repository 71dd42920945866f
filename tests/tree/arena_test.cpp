#include "tree/arena.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace scrap {
namespace {

// Zeroed memory is zero for an object carved from a block and for one with
// an allocation of its own, also after other objects used and gave back
// the same room.
TEST(Arena, ZeroedObjectsReadAsZeroSmallAndLarge) {
  Arena arena;
  for (size_t size : {size_t{24}, size_t{4096}, Arena::kLargestSmallRequest + 8, size_t{3} << 20}) {
    SCOPED_TRACE(size);
    void* used = arena.allocate(size);
    memset(used, 0xAB, size);
    arena.release(used, size);
    auto* p = static_cast<unsigned char*>(arena.allocateZeroed(size));
    EXPECT_TRUE(std::all_of(p, p + size, [](unsigned char c) { return c == 0; }));
  }
}

// Forgetting a range of an object keeps every byte outside it, whatever
// the range's edges; a small object keeps all of its bytes.
TEST(Arena, ForgettingARangeKeepsTheBytesAroundIt) {
  struct Case {
    size_t size, from, to;
  };
  const Case cases[] = {
      {size_t{1} << 20, 4096 * 4 + 100, 4096 * 100 + 7},
      {size_t{1} << 20, 0, size_t{1} << 20},
      {size_t{1} << 20, 10, 20},
      {1000, 0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, " + std::to_string(c.from) + " to " +
                 std::to_string(c.to));
    Arena arena;
    auto* p = static_cast<unsigned char*>(arena.allocate(c.size));
    memset(p, 0xCD, c.size);
    arena.forget(p, c.size, c.from, c.to);
    EXPECT_TRUE(std::all_of(p, p + c.from, [](unsigned char b) { return b == 0xCD; }));
    EXPECT_TRUE(std::all_of(p + c.to, p + c.size, [](unsigned char b) { return b == 0xCD; }));
    if (c.size <= Arena::kLargestSmallRequest) {
      EXPECT_TRUE(std::all_of(p, p + c.size, [](unsigned char b) { return b == 0xCD; }));
    }
    arena.release(p, c.size);
  }
}

}  // namespace
}  // namespace scrap
