// Finding the first of a few bytes sixteen bytes at a time: the tokenizer's
// runs of text, attribute values and comments end only at such bytes.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scrap::html5 {

// The first byte in [p, end) equal to one of `stops`, or `end`.
template <char... stops>
inline const char* findAny(const char* p, const char* end) {
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(block, _mm_set1_epi8(stops)))), ...);
    if (int mask = _mm_movemask_epi8(hit)) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  while (p != end && ((*p != stops) && ...))
    ++p;
  return p;
}

}  // namespace scrap::html5
