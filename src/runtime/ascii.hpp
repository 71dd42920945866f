// ASCII letter case, the only case folding in the system: bytes outside A-Z
// and a-z, UTF-8 included, are never changed, so folding never depends on a
// locale.
#pragma once

#include <string>
#include <string_view>

namespace scrap {

constexpr bool isAsciiUpper(char c) {
  return c >= 'A' && c <= 'Z';
}

constexpr char asciiLower(char c) {
  return isAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string toLowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    c = asciiLower(c);
  return lower;
}

constexpr bool equalsIgnoreCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

}  // namespace scrap
