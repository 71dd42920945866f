// Finding and showing the control bytes that output to a terminal escapes.
#include "runtime/terminal_text.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/ascii.hpp"

namespace scrap {
namespace {

// The candidates of a block compare: every byte below 0x20, DEL and C2. TAB,
// LF and a C2 that starts no C1 control are ruled out one by one; they are
// rare enough in report lines.
constexpr bool isCandidate(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == 0xC2;
}

bool isControlAt(const char* p, const char* end) {
  auto c = static_cast<unsigned char>(*p);
  if (c == '\t' || c == '\n') return false;
  if (c != 0xC2) return true;
  if (end - p < 2) return false;
  auto next = static_cast<unsigned char>(p[1]);
  return next >= 0x80 && next <= 0x9F;
}

}  // namespace

const char* findTerminalControl(const char* p, const char* end) noexcept {
  for (;;) {
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8(0x1F);
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i lead = _mm_set1_epi8(static_cast<char>(0xC2));
    while (end - p >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i hit = _mm_cmpeq_epi8(_mm_min_epu8(v, below), v);  // v <= 0x1F
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, del));
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, lead));
      if (int mask = _mm_movemask_epi8(hit)) {
        p += __builtin_ctz(static_cast<unsigned>(mask));
        break;
      }
      p += 16;
    }
#endif
    while (p != end && !isCandidate(static_cast<unsigned char>(*p)))
      ++p;
    if (p == end || isControlAt(p, end)) return p;
    ++p;
  }
}

size_t showTerminalControl(const char* p, char shown[4]) noexcept {
  auto c = static_cast<unsigned char>(*p);
  size_t length = 1;
  if (c == 0xC2) {
    c = static_cast<unsigned char>(p[1]);
    length = 2;
  }
  shown[0] = '\\';
  shown[1] = 'x';
  shown[2] = kUpperHexDigits[c >> 4];
  shown[3] = kUpperHexDigits[c & 15];
  return length;
}

}  // namespace scrap
