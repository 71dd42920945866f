// Pointers and texts packed into single 64-bit words, for the tree's records.
//
// User-space addresses on the systems scrap runs on (Linux on x86-64 and
// AArch64, 48-bit virtual addresses) leave the top 16 bits of a pointer clear,
// so a node keeps its kind, a length or part of a count there instead of
// spending another word on it: a text node is two words, an element four.
//
// A packed text is the address of its bytes with its length in a field of
// the top bits. A text too long for its field is kept as a `LongText` record
// in the arena, and the word holds the record's address with the field's
// largest value, so every length stays exact.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/errors.hpp"
#include "tree/arena.hpp"

namespace scrap::packed {

inline constexpr unsigned kPointerBits = 48;
inline constexpr uint64_t kPointerMask = (uint64_t{1} << kPointerBits) - 1;

// The pointer of a word.
template <class T>
T* pointer(uint64_t word) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(word & kPointerMask));
}

[[noreturn, gnu::cold, gnu::noinline]] inline void addressTooWide(uint64_t bits) {
  SCRAP_ASSERT((bits & ~kPointerMask) == 0, "an address beyond 48 bits");
  __builtin_unreachable();
}

// The word with its pointer replaced, the top bits kept.
inline uint64_t withPointer(uint64_t word, const void* p) {
  auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
  if (bits & ~kPointerMask) [[unlikely]]
    addressTooWide(bits);
  return (word & ~kPointerMask) | bits;
}

// The `width` bits from bit `at` (counted from the pointer's end, 0 to 15).
inline uint64_t field(uint64_t word, unsigned at, unsigned width) {
  return (word >> (kPointerBits + at)) & ((uint64_t{1} << width) - 1);
}
inline uint64_t withField(uint64_t word, unsigned at, unsigned width, uint64_t value) {
  const uint64_t mask = ((uint64_t{1} << width) - 1) << (kPointerBits + at);
  return (word & ~mask) | ((value << (kPointerBits + at)) & mask);
}

struct LongText {
  const char* data;
  uint64_t size;
};

// A text as a word with its length in the `width` bits from bit 0 of the top
// field; the bits above them are 0. Long texts get a record in `arena`.
inline uint64_t text(Arena& arena, std::string_view s, unsigned width) {
  const uint64_t longest = (uint64_t{1} << width) - 1;
  if (s.size() < longest) return withField(withPointer(0, s.data()), 0, width, s.size());
  auto* record = arena.make<LongText>(LongText{s.data(), s.size()});
  return withField(withPointer(0, record), 0, width, longest);
}

inline std::string_view text(uint64_t word, unsigned width) {
  const uint64_t longest = (uint64_t{1} << width) - 1;
  const uint64_t length = field(word, 0, width);
  if (length != longest) [[likely]]
    return {pointer<const char>(word), length};
  const LongText* record = pointer<const LongText>(word);
  return {record->data, record->size};
}

}  // namespace scrap::packed
