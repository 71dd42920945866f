// A keyed hash for tables whose keys may be chosen by an adversary: SipHash-1-3
// with a 128-bit secret key. Without the key, nobody can pick many keys that
// share a hash value, which an unkeyed hash such as MurmurHash3 cannot
// promise (its steps can be run backwards).
#pragma once

#include <cstdint>
#include <string_view>

namespace scrap {

struct HashKey {
  uint64_t k0;
  uint64_t k1;
};

// A fresh secret key from the system's random source (getrandom), mixed with
// the clock and an address where that source fails.
HashKey randomHashKey();

// SipHash-c-d of the bytes; instantiated for 1-3 (the tables' choice: fast
// on short keys) and 2-4 (the reference parameters).
template <int CompressionRounds, int FinalRounds>
uint64_t sipHash(const HashKey& key, std::string_view bytes);

inline uint64_t keyedHash(const HashKey& key, std::string_view bytes) {
  return sipHash<1, 3>(key, bytes);
}

}  // namespace scrap
