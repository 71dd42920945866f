// Scanning text sixteen bytes at a time for the bytes that end a run, for
// the long runs that the reader and the serializer pass over unchanged.
//
// The stop sets are one table, `kStopTable`: a bit per set and byte. The
// block compare of `findStop` and the byte-wise look-ups (`isStop`, the
// reader's own class table) are all derived from it, so a set is written
// down once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scrap {

// The stop sets.
enum StopSet : uint8_t {
  kCharDataStops = 1,     // end a run of character data: < & CR LF
  kQuotedValueStops = 2,  // end a run inside a quoted attribute value: space tab CR LF & " '
  kTextEscapes = 4,       // need an entity in text: & < > " '
  kAttrEscapes = 8,       // need an entity in an attribute value: & < > "
};

inline constexpr std::array<uint8_t, 256> kStopTable = [] {
  std::array<uint8_t, 256> t{};
  auto add = [&](std::initializer_list<char> bytes, uint8_t set) {
    for (char b : bytes)
      t[static_cast<unsigned char>(b)] |= set;
  };
  add({'<', '&', '\r', '\n'}, kCharDataStops);
  add({' ', '\t', '\r', '\n', '&', '"', '\''}, kQuotedValueStops);
  add({'&', '<', '>', '"', '\''}, kTextEscapes);
  add({'&', '<', '>', '"'}, kAttrEscapes);
  return t;
}();

constexpr bool isStop(uint8_t set, char byte) {
  return (kStopTable[static_cast<unsigned char>(byte)] & set) != 0;
}

namespace byte_scan_detail {

constexpr size_t countOf(uint8_t set) {
  size_t n = 0;
  for (uint8_t bits : kStopTable)
    n += (bits & set) != 0;
  return n;
}

// The bytes of a set, for the block compare.
template <uint8_t set>
constexpr std::array<char, countOf(set)> bytesOf() {
  std::array<char, countOf(set)> bytes{};
  size_t n = 0;
  for (size_t b = 0; b < 256; ++b)
    if (kStopTable[b] & set) bytes[n++] = static_cast<char>(b);
  return bytes;
}

#if defined(__SSE2__)
// The bytes of the block equal to one of the set's, as a bit mask.
template <uint8_t set, size_t... i>
inline int blockHits(__m128i v, std::index_sequence<i...>) {
  static constexpr auto bytes = bytesOf<set>();
  __m128i hit = _mm_setzero_si128();
  ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(bytes[i])))), ...);
  return _mm_movemask_epi8(hit);
}
#endif

}  // namespace byte_scan_detail

// The first byte of the set from `p` on, or `end`: sixteen bytes at a time,
// the tail of a run of at least a block as the run's last block (its first
// bytes, seen already, masked off), a run of 8 to 15 bytes as its first and
// last 8 bytes in one block, and a shorter run byte by byte.
template <uint8_t set>
inline const char* findStop(const char* p, const char* end) {
#if defined(__SSE2__)
  constexpr auto indexes = std::make_index_sequence<byte_scan_detail::countOf(set)>();
  if (end - p >= 16) {
    for (; end - p >= 16; p += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (int mask = byte_scan_detail::blockHits<set>(v, indexes))
        return p + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
    if (p == end) return end;
    const char* last = end - 16;
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
    const auto seen = static_cast<unsigned>(p - last);
    const auto mask = static_cast<unsigned>(byte_scan_detail::blockHits<set>(v, indexes)) >> seen << seen;
    return mask ? last + __builtin_ctz(mask) : end;
  }
  if (end - p >= 8) {
    // The two halves overlap when the run is shorter than 16: a stop in
    // both is found in the first.
    const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(end - 8)));
    const auto mask = static_cast<unsigned>(byte_scan_detail::blockHits<set>(v, indexes));
    if (mask & 0xFF) return p + __builtin_ctz(mask);
    return mask ? end - 16 + __builtin_ctz(mask) : end;
  }
#endif
  while (p != end && !isStop(set, *p))
    ++p;
  return p;
}

}  // namespace scrap
