// SipHash-1-3 and the random key of a run.
#include "runtime/keyed_hash.hpp"

#include <sys/random.h>

#include <bit>
#include <chrono>
#include <cstring>

namespace scrap {
namespace {

// Turns a byte string and a 128-bit key into a 64-bit hash, and makes such keys. sipHash spreads
// the key over four state words, mixes in the input eight bytes at a time, then runs the final
// rounds and folds the state into one word.
struct SipState {
  uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  template <int Rounds>
  void rounds() {
    for (int i = 0; i < Rounds; ++i)
      round();
  }
};

// Advances the caller's seed before mixing it, so two calls in a row give different words.
uint64_t splitmix(uint64_t& x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
  z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
  return z ^ (z >> 31);
}

}  // namespace

HashKey randomHashKey() {
  HashKey key;
  // With GRND_NONBLOCK the call fails rather than waits; an error or a short count falls through
  // to the clock.
  if (getrandom(&key, sizeof key, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof key)) return key;
  // Early in boot the pool may not be ready; a secret that changes from run
  // to run and from table to table is still far better than none.
  uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                  reinterpret_cast<uintptr_t>(&key);
  key.k0 = splitmix(seed);
  key.k1 = splitmix(seed);
  return key;
}

template <int CompressionRounds, int FinalRounds>
uint64_t sipHash(const HashKey& key, std::string_view bytes) {
  static_assert(std::endian::native == std::endian::little, "the hash reads little-endian words");
  SipState s{key.k0 ^ 0x736f6d6570736575, key.k1 ^ 0x646f72616e646f6d, key.k0 ^ 0x6c7967656e657261,
             key.k1 ^ 0x7465646279746573};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  const size_t whole = n & ~size_t{7};
  for (size_t i = 0; i < whole; i += 8) {
    uint64_t m;
    memcpy(&m, p + i, 8);
    s.v3 ^= m;
    s.rounds<CompressionRounds>();
    s.v0 ^= m;
  }
  // The length modulo 256 takes the top byte and the at most seven leftover bytes fit below it:
  // for 13 bytes, bytes 8 to 12 land at shifts 0 to 32.
  uint64_t last = static_cast<uint64_t>(n) << 56;
  for (size_t i = whole; i < n; ++i)
    last |= static_cast<uint64_t>(p[i]) << (8 * (i - whole));
  s.v3 ^= last;
  s.rounds<CompressionRounds>();
  s.v0 ^= last;
  s.v2 ^= 0xff;
  s.rounds<FinalRounds>();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// The template's body is visible only here, so other round counts need their own instantiation to
// link.
template uint64_t sipHash<1, 3>(const HashKey&, std::string_view);
template uint64_t sipHash<2, 4>(const HashKey&, std::string_view);

}  // namespace scrap
