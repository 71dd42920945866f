// UTF-8 encoding of code points and the lookup of named character references in the generated table.
#include "html/entities.hpp"

#include <array>
#include <cstring>

#include "html/entity_table.inc"

namespace scrap {

size_t encodeUtf8(int32_t cp, char out[kMaxUtf8Length]) {
  if (cp < 0) return 0;
  uint32_t c = static_cast<uint32_t>(cp);
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  // The lead byte marks the length and holds the highest bits; each
  // continuation byte holds the next six bits.
  size_t length;
  uint32_t marker;
  if (c < 0x800) {
    length = 2, marker = 0xC0;
  } else if (c < 0x10000) {
    length = 3, marker = 0xE0;
  } else if (c < 0x200000) {
    length = 4, marker = 0xF0;
  } else if (c < 0x4000000) {
    length = 5, marker = 0xF8;
  } else {
    length = 6, marker = 0xFC;
  }
  for (size_t i = length - 1; i > 0; --i) {
    out[i] = static_cast<char>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  out[0] = static_cast<char>(marker | c);
  return length;
}

void addUtf8(std::string& out, int32_t cp) {
  char bytes[kMaxUtf8Length];
  out.append(bytes, encodeUtf8(cp, bytes));
}

std::string toUTF8(int32_t cp) {
  char bytes[kMaxUtf8Length];
  return std::string(bytes, encodeUtf8(cp, bytes));
}

namespace {

using namespace entity_table;

constexpr int kEntryCount = kBucketStart[kMaxNameLength + 1];

// The name of table entry `index`, whose name has `length` bytes.
constexpr const char* nameOf(int index, size_t length) {
  return kNames + kNameOffset[length] + static_cast<size_t>(index - kBucketStart[length]) * length;
}

// FNV-1a over the name's bytes.
constexpr uint32_t hashName(const char* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i)
    h = (h ^ static_cast<unsigned char>(p[i])) * 16777619u;
  return h;
}

// An open-addressing index over the table, built at compile time and at
// most half full, so a lookup hashes the name once and usually compares a
// single candidate.
constexpr size_t kIndexSlots = 4096;
constexpr uint16_t kNoEntry = 0xFFFF;
static_assert(2 * kEntryCount <= static_cast<int>(kIndexSlots));

constexpr std::array<uint16_t, kIndexSlots> kIndex = [] {
  std::array<uint16_t, kIndexSlots> index{};
  for (uint16_t& slot : index)
    slot = kNoEntry;
  for (size_t length = 2; length <= static_cast<size_t>(kMaxNameLength); ++length) {
    for (int i = kBucketStart[length]; i < kBucketStart[length + 1]; ++i) {
      size_t slot = hashName(nameOf(i, length), length) & (kIndexSlots - 1);
      while (index[slot] != kNoEntry)
        slot = (slot + 1) & (kIndexSlots - 1);
      index[slot] = static_cast<uint16_t>(i);
    }
  }
  return index;
}();

// The table index of `name`, or -1.
int findEntity(std::string_view name) {
  const size_t length = name.size();
  if (length < 2 || length > static_cast<size_t>(kMaxNameLength)) return -1;
  for (size_t slot = hashName(name.data(), length) & (kIndexSlots - 1);;
       slot = (slot + 1) & (kIndexSlots - 1)) {
    const int i = kIndex[slot];
    if (i == kNoEntry) return -1;
    // An entry of another length has another name.
    if (i < kBucketStart[length] || i >= kBucketStart[length + 1]) continue;
    const char* candidate = nameOf(i, length);
    size_t k = 0;
    while (k < length && candidate[k] == name[k])
      ++k;
    if (k == length) return i;
  }
}

}  // namespace

int32_t entityToRune(std::string_view name) {
  int index = findEntity(name);
  return index < 0 ? 0 : entity_table::kCodePoints[index];
}

std::string_view entityToUtf8(std::string_view name) {
  int index = findEntity(name);
  if (index < 0) return {};
  const char* bytes = entity_table::kUtf8 + 4 * index;
  auto lead = static_cast<unsigned char>(bytes[0]);
  size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return {bytes, length};
}

}  // namespace scrap
