#include "runtime/byte_scan.hpp"

#include <gtest/gtest.h>

#include <string>

namespace scrap {
namespace {

// The byte-wise answer the block scan must give.
template <uint8_t set>
size_t firstStopByteWise(const std::string& s, size_t from) {
  while (from < s.size() && !isStop(set, s[from]))
    ++from;
  return from;
}

// Every run length around the block size, every start, and a stop byte at
// every position or none: the blocks, the last block that overlaps bytes
// already seen, and the short runs all find the first stop from the start.
TEST(FindStop, FindsTheFirstStopFromTheStartForEveryRunAndPosition) {
  for (size_t length = 0; length <= 40; ++length) {
    for (size_t stop = 0; stop <= length; ++stop) {
      std::string s(length, 'x');
      if (stop < length) s[stop] = '&';
      // A stop just before the start must not be found.
      if (length > 2 && stop > 1) s[0] = '<';
      for (size_t from = 0; from <= length; ++from) {
        SCOPED_TRACE(std::to_string(length) + " bytes, stop at " + std::to_string(stop) + ", from " +
                     std::to_string(from));
        const char* found = findStop<kTextEscapes>(s.data() + from, s.data() + s.size());
        EXPECT_EQ(static_cast<size_t>(found - s.data()), firstStopByteWise<kTextEscapes>(s, from));
        const char* quoted = findStop<kAttrEscapes>(s.data() + from, s.data() + s.size());
        EXPECT_EQ(static_cast<size_t>(quoted - s.data()), firstStopByteWise<kAttrEscapes>(s, from));
      }
    }
  }
}

}  // namespace
}  // namespace scrap
