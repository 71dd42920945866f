// Attribute names whose MurmurHash3 (x86_32, seed 0) share their low bits,
// for tests and benchmarks of the attribute table under hostile input: such
// names share their home slot at every capacity up to 2^bits, so they all
// land in one run of occupied slots.
//
// The hash is a chain of invertible steps, so instead of hashing random names
// until one fits, a name is built backwards: a prefix from a counter, a fixed
// tail, and a four-byte block between them solved for each wanted hash. A
// solution whose bytes are all name bytes (letters, digits, '-', '_') is
// kept; about one in 256 is. Every name starts with a letter, so the HTML
// reader takes each one as an attribute name. Header-only, so that the
// benchmarks can use it without the test library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace scrap::testing {

namespace murmur_steps {

constexpr uint32_t kC1 = 0xcc9e2d51, kC2 = 0x1b873593;

constexpr uint32_t rotl(uint32_t x, int r) {
  return (x << r) | (x >> (32 - r));
}
constexpr uint32_t rotr(uint32_t x, int r) {
  return (x >> r) | (x << (32 - r));
}
// The multiplicative inverse of an odd number modulo 2^32 (Newton's iteration).
constexpr uint32_t inverse(uint32_t a) {
  uint32_t x = a;
  for (int i = 0; i < 5; ++i)
    x *= 2 - a * x;
  return x;
}
constexpr uint32_t mixBlock(uint32_t k) {
  return rotl(k * kC1, 15) * kC2;
}
constexpr uint32_t unmixBlock(uint32_t m) {
  return rotr(m * inverse(kC2), 15) * inverse(kC1);
}
constexpr uint32_t unfinalize(uint32_t h) {
  h ^= h >> 16;
  h *= inverse(0xc2b2ae35);
  h ^= (h >> 13) ^ (h >> 26);
  h *= inverse(0x85ebca6b);
  h ^= h >> 16;
  return h;
}
inline uint32_t load(const char* p) {
  uint32_t k;
  memcpy(&k, p, 4);
  return k;
}

}  // namespace murmur_steps

inline constexpr char kNameAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";

// Writes `counter` into `digits` bytes at `name`: a letter, then the rest in
// the alphabet's 64 digits, so every counter gives a different valid name.
// False when the counter needs more digits.
inline bool spellCounter(uint64_t counter, char* name, size_t digits) {
  name[0] = kNameAlphabet[counter % 52];
  counter /= 52;
  for (size_t i = 1; i < digits; ++i, counter /= 64)
    name[i] = kNameAlphabet[counter % 64];
  return counter == 0;
}

// `count` distinct names of `length` bytes (at least 8) whose hashes have the
// low `bits` bits (at most 32) equal to those of `target`. The same arguments
// give the same names. The work is about 256 * 2^(bits - 32) * count hash
// inversions for bits >= 24, less below (at most 2^(32 - bits) per prefix).
inline std::vector<std::string> collidingNames(size_t count, size_t length, unsigned bits,
                                               uint32_t target = 0) {
  using namespace murmur_steps;
  if (length < 8 || bits > 32) throw std::invalid_argument("collidingNames: length >= 8, bits <= 32");
  const uint32_t lowMask = bits == 32 ? ~uint32_t{0} : (uint32_t{1} << bits) - 1;
  const uint64_t highCount = uint64_t{1} << (32 - bits);
  const size_t block = (length / 4 - 1) * 4;  // the solved block: the last whole one, not the first
  const size_t tail = length & 3;
  bool isNameByte[256] = {};
  for (const char* c = kNameAlphabet; *c; ++c)
    isNameByte[static_cast<unsigned char>(*c)] = true;

  std::string name(length, 'x');
  uint32_t tailMix = 0;
  if (tail > 0) {
    uint32_t k = 0;
    for (size_t i = 0; i < tail; ++i)
      k |= static_cast<uint32_t>(static_cast<unsigned char>(name[length - tail + i])) << (8 * i);
    tailMix = mixBlock(k);
  }
  std::vector<std::string> out;
  out.reserve(count);
  for (uint64_t prefix = 0; out.size() < count; ++prefix) {
    // The prefix: a letter and the counter in the alphabet's 64 digits,
    // which fill the bytes before the solved block.
    if (!spellCounter(prefix, name.data(), block))
      throw std::length_error("collidingNames: names too short for so many");
    uint32_t h = 0;
    for (size_t i = 0; i < block; i += 4) {
      h ^= mixBlock(load(name.data() + i));
      h = rotl(h, 13) * 5 + 0xe6546b64;
    }
    for (uint64_t high = 0; high < highCount && out.size() < count; ++high) {
      const uint32_t wanted = static_cast<uint32_t>(high << bits) | (target & lowMask);
      // Back through the finalization, the length and the tail, then the
      // block step gives the mixed block, and unmixing gives the block.
      const uint32_t afterBlock = unfinalize(wanted) ^ static_cast<uint32_t>(length) ^ tailMix;
      const uint32_t beforeRotate = rotr((afterBlock - 0xe6546b64) * inverse(5), 13);
      const uint32_t k = unmixBlock(beforeRotate ^ h);
      char bytes[4];
      memcpy(bytes, &k, 4);
      bool ok = true;
      for (size_t i = 0; i < 4; ++i)
        ok = ok && isNameByte[static_cast<unsigned char>(bytes[i])];
      if (!ok) continue;
      memcpy(name.data() + block, bytes, 4);
      out.push_back(name);
    }
  }
  return out;
}

// `count` distinct names of `length` bytes (at least 2) from the same
// alphabet whose hashes are unremarkable: a letter and a counter.
inline std::vector<std::string> ordinaryNames(size_t count, size_t length) {
  std::vector<std::string> out;
  out.reserve(count);
  std::string name(length, 'x');
  for (uint64_t i = 0; i < count; ++i) {
    if (!spellCounter(i, name.data(), length))
      throw std::length_error("ordinaryNames: names too short for so many");
    out.push_back(name);
  }
  return out;
}

}  // namespace scrap::testing
