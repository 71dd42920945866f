// Scanning text sixteen bytes at a time for any of a few stop bytes, for the
// long runs that the reader and the serializer pass over unchanged.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scrap {

// The first of `stops` from `p` on, found sixteen bytes at a time; the tail
// shorter than a block (without SSE2, everything from `p`) is left to
// `scanTail`, which gets its start and returns what it finds there, so a
// caller can stop at more bytes in the tail than it names here.
template <char... stops, class ScanTail>
inline const char* findStop(const char* p, const char* end, ScanTail scanTail) {
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(stops)))), ...);
    if (int mask = _mm_movemask_epi8(hit))
      return p + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  return scanTail(p);
}

}  // namespace scrap
