// MurmurHash3 x86 32-bit with seed 0.
#include "runtime/murmur3.hpp"

#include <bit>
#include <cstring>

namespace scrap {
namespace {
inline uint32_t rotl(uint32_t x, int r) {
  return (x << r) | (x >> (32 - r));
}
}  // namespace

// The hash is defined on little-endian 32-bit blocks, which is how memcpy
// reads them here; a big-endian build would hash every key differently.
static_assert(std::endian::native == std::endian::little, "MurmurHash3 blocks are read little-endian");

uint32_t murmur3(std::string_view key) {
  constexpr uint32_t c1 = 0xcc9e2d51;
  constexpr uint32_t c2 = 0x1b873593;
  const auto* data = reinterpret_cast<const unsigned char*>(key.data());
  const size_t len = key.size();
  const size_t blocks = len / 4;
  uint32_t h = 0;
  for (size_t i = 0; i < blocks; ++i) {
    uint32_t k;
    memcpy(&k, data + i * 4, 4);
    k *= c1;
    k = rotl(k, 15);
    k *= c2;
    h ^= k;
    h = rotl(h, 13);
    h = h * 5 + 0xe6546b64;
  }
  const unsigned char* tail = data + blocks * 4;
  uint32_t k = 0;
  switch (len & 3) {
    case 3:
      k ^= static_cast<uint32_t>(tail[2]) << 16;
      [[fallthrough]];
    case 2:
      k ^= static_cast<uint32_t>(tail[1]) << 8;
      [[fallthrough]];
    case 1:
      k ^= tail[0];
      k *= c1;
      k = rotl(k, 15);
      k *= c2;
      h ^= k;
  }
  h ^= static_cast<uint32_t>(len);
  h ^= h >> 16;
  h *= 0x85ebca6b;
  h ^= h >> 13;
  h *= 0xc2b2ae35;
  h ^= h >> 16;
  return h;
}

}  // namespace scrap
