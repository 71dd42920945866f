#include "runtime/bytes.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace scrap {
namespace {

// The byte at offset i of the pattern the tests fill with: it changes with
// every offset, so a block copied or moved to the wrong place shows.
char patternAt(size_t i) {
  return static_cast<char>((i * 131 + i / 4096) & 0xff);
}

void fillTo(Bytes& bytes, size_t size) {
  bytes.reserve(size);
  char* data = bytes.data();
  for (size_t i = bytes.size(); i < size; ++i)
    data[i] = patternAt(i);
  bytes.setSize(size);
}

bool holdsPattern(const Bytes& bytes) {
  std::string_view view = bytes.view();
  for (size_t i = 0; i < view.size(); ++i)
    if (view[i] != patternAt(i)) return false;
  return true;
}

TEST(Bytes, GrowingKeepsTheContentOnTheHeapIntoAMappingAndAcrossMappings) {
  // Sizes that take the buffer through each way of growing: on the heap,
  // from the heap into a mapping, within the mapping's last page, and from
  // one mapping length to another (in place, or moved when a neighbour is in
  // the way).
  const size_t steps[] = {1,
                          4000,
                          16 * 1024,
                          Bytes::kMappedFrom - 1,
                          Bytes::kMappedFrom + 4000,
                          Bytes::kMappedFrom + 4096,  // within the mapping's last page
                          2 * Bytes::kMappedFrom,
                          5 * Bytes::kMappedFrom + 1};
  Bytes bytes;
  for (size_t size : steps) {
    SCOPED_TRACE(size);
    fillTo(bytes, size);
    EXPECT_EQ(bytes.size(), size);
    EXPECT_GE(bytes.capacity(), size);
    EXPECT_TRUE(holdsPattern(bytes));
  }
}

TEST(Bytes, AMoveHandsOverTheBytesAndLeavesAnEmptyBuffer) {
  for (size_t size : {size_t{100}, Bytes::kMappedFrom}) {
    SCOPED_TRACE(size);
    Bytes from;
    fillTo(from, size);
    const char* data = from.view().data();
    Bytes to(std::move(from));
    EXPECT_EQ(to.view().data(), data);
    EXPECT_EQ(to.size(), size);
    EXPECT_TRUE(from.empty());
    EXPECT_EQ(from.capacity(), 0u);

    Bytes other;
    other.append("replaced");
    other = std::move(to);
    EXPECT_EQ(other.view().data(), data);
    EXPECT_TRUE(holdsPattern(other));
  }
}

TEST(Bytes, AppendsAndAnEmptyBufferViewsValidMemory) {
  Bytes bytes;
  EXPECT_NE(bytes.view().data(), nullptr);
  EXPECT_EQ(bytes.view(), "");
  bytes.append("abc");
  bytes.append("");
  bytes.append(std::string(5000, 'd'));
  EXPECT_EQ(bytes.view(), "abc" + std::string(5000, 'd'));
}

TEST(Bytes, SettingASizePastTheRoomIsCaughtInDebugBuilds) {
#ifdef NDEBUG
  GTEST_SKIP() << "the bound is checked in debug builds only";
#else
  Bytes bytes;
  bytes.reserve(16);
  bytes.setSize(bytes.capacity());
  EXPECT_EQ(bytes.size(), bytes.capacity());
  EXPECT_DEATH(bytes.setSize(bytes.capacity() + 1), "setSize beyond the reserved room");
#endif
}

}  // namespace
}  // namespace scrap
