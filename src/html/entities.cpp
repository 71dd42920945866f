#include "html/entities.hpp"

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

// The table index of `name`, or -1. Names of one length lie side by side in
// byte order, so a binary search over that group finds it.
int findEntity(std::string_view name) {
  using namespace entity_table;
  size_t length = name.size();
  if (length < 2 || length > static_cast<size_t>(kMaxNameLength)) return -1;
  const int first = kBucketStart[length];
  const char* names = kNames + kNameOffset[length];
  int low = first;
  int high = kBucketStart[length + 1];
  while (low < high) {
    int mid = (low + high) / 2;
    int order = std::memcmp(names + static_cast<size_t>(mid - first) * length, name.data(), length);
    if (order == 0) return mid;
    if (order < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return -1;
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
