// The named character references a browser knows, for the tokenizer's
// longest-match rule: "&notin;" is "∉", "&notit;" is "¬" and "it;".
#pragma once

#include <cstddef>
#include <string_view>

namespace scrap::html5 {

// The longest name a reference may have, its ";" included.
inline constexpr size_t kMaxReferenceNameLength = 32;

struct NamedReference {
  size_t length = 0;      // bytes of the candidate the name takes; 0 when none matches
  std::string_view text;  // its UTF-8 text, one or two code points
};

// The longest table name that `candidate` (the bytes after "&") starts with.
NamedReference longestNamedReference(std::string_view candidate);

}  // namespace scrap::html5
