// The longest-match lookup over the generated table of reference names.
#include "html5/named_references.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "html5/named_references.inc"

namespace scrap::html5 {

namespace {

using namespace named_references;

std::string_view nameAt(int i) {
  return {kNames + kNameOffset[i], static_cast<size_t>(kNameOffset[i + 1] - kNameOffset[i])};
}

// The table index of exactly `name`, or -1.
int find(std::string_view name) {
  int low = 0, high = kCount;
  while (low < high) {
    int middle = (low + high) / 2;
    if (nameAt(middle) < name)
      low = middle + 1;
    else
      high = middle;
  }
  return low < kCount && nameAt(low) == name ? low : -1;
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
