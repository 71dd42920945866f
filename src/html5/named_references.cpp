// The longest-match lookup over the generated table of reference names,
// through an open-addressing index built at compile time.
#include "html5/named_references.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "html5/named_references.inc"

namespace scrap::html5 {

namespace {

using namespace named_references;

constexpr std::string_view nameAt(int i) {
  return {kNames + kNameOffset[i], static_cast<size_t>(kNameOffset[i + 1] - kNameOffset[i])};
}

// FNV-1a over the name's bytes.
constexpr uint32_t hashName(std::string_view name) {
  uint32_t h = 2166136261u;
  for (char c : name)
    h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// At most about half full, so that a lookup mostly compares one candidate.
constexpr size_t kSlots = 8192;
constexpr uint16_t kEmpty = 0xFFFF;
static_assert(2 * kCount <= static_cast<int>(kSlots));

constexpr std::array<uint16_t, kSlots> kIndex = [] {
  std::array<uint16_t, kSlots> index{};
  for (uint16_t& slot : index)
    slot = kEmpty;
  for (int i = 0; i < kCount; ++i) {
    size_t slot = hashName(nameAt(i)) & (kSlots - 1);
    while (index[slot] != kEmpty)
      slot = (slot + 1) & (kSlots - 1);
    index[slot] = static_cast<uint16_t>(i);
  }
  return index;
}();

// The table index of exactly `name`, or -1.
int find(std::string_view name) {
  for (size_t slot = hashName(name) & (kSlots - 1);; slot = (slot + 1) & (kSlots - 1)) {
    const uint16_t i = kIndex[slot];
    if (i == kEmpty) return -1;
    if (nameAt(i) == name) return i;
  }
}

}  // namespace

NamedReference longestNamedReference(std::string_view candidate) {
  // Every name is at least two bytes ("GT", "lt;"); try the longest first.
  for (size_t length = std::min(candidate.size(), kMaxReferenceNameLength); length >= 2; --length) {
    int i = find(candidate.substr(0, length));
    if (i < 0) continue;
    const char* text = kUtf8 + 8 * i;
    return {length, std::string_view(text, strnlen(text, 8))};
  }
  return {};
}

}  // namespace scrap::html5
