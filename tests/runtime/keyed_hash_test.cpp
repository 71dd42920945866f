#include "runtime/keyed_hash.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace scrap {
namespace {

// The reference vector of SipHash-2-4: key 00 01 .. 0f, message 00 01 .. 0e.
// The rounds are the only difference to the 1-3 variant the tables use.
TEST(KeyedHash, SipHash24GivesTheReferenceValue) {
  const HashKey key{0x0706050403020100, 0x0f0e0d0c0b0a0908};
  std::string message;
  for (int i = 0; i < 15; ++i)
    message += static_cast<char>(i);
  EXPECT_EQ((sipHash<2, 4>(key, message)), 0xa129ca6149be45e5u);
}

TEST(KeyedHash, EveryByteTheLengthAndTheSecretChangeTheHash) {
  const HashKey key{0x0706050403020100, 0x0f0e0d0c0b0a0908};
  std::set<uint64_t> seen;
  std::string base(20, 'a');
  size_t tried = 0;
  for (size_t length = 0; length <= base.size(); ++length) {
    seen.insert(keyedHash(key, base.substr(0, length)));
    ++tried;
  }
  for (size_t i = 0; i < base.size(); ++i) {
    std::string s = base;
    s[i] = 'b';
    seen.insert(keyedHash(key, s));
    ++tried;
  }
  // Zero bytes at the end are not lost in the padding.
  seen.insert(keyedHash(key, std::string(3, '\0')));
  seen.insert(keyedHash(key, std::string(4, '\0')));
  tried += 2;
  EXPECT_EQ(seen.size(), tried);
  EXPECT_EQ(keyedHash(key, "href"), keyedHash(key, std::string("href")));
  EXPECT_NE(keyedHash(key, "href"), keyedHash(HashKey{key.k0 ^ 1, key.k1}, "href"));
}

TEST(KeyedHash, RandomSecretsDiffer) {
  HashKey a = randomHashKey(), b = randomHashKey();
  EXPECT_FALSE(a.k0 == b.k0 && a.k1 == b.k1);
}

}  // namespace
}  // namespace scrap
