// The percent-encode sets of URL parts and the byte tests the parser uses.
//
// A set is a 256-entry table: `set[byte]` is true when the byte is written as
// "%XX". Bytes of UTF-8 sequences (0x80 and above) are in every set, so a
// code point is encoded by encoding each of its bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace scrap::url {

using EncodeSet = std::array<bool, 256>;

namespace detail {
constexpr EncodeSet makeC0ControlSet() {
  EncodeSet set{};
  for (int b = 0; b < 256; ++b)
    set[b] = b < 0x20 || b > 0x7E;
  return set;
}
constexpr EncodeSet makeSet(std::string_view extra, EncodeSet below) {
  for (char c : extra)
    below[static_cast<unsigned char>(c)] = true;
  return below;
}
}  // namespace detail

// Controls and everything outside ASCII's printable range.
inline constexpr EncodeSet kC0ControlSet = detail::makeC0ControlSet();
inline constexpr EncodeSet kFragmentSet = detail::makeSet(" \"<>`", kC0ControlSet);
inline constexpr EncodeSet kQuerySet = detail::makeSet(" \"#<>", kC0ControlSet);
inline constexpr EncodeSet kSpecialQuerySet = detail::makeSet("'", kQuerySet);
inline constexpr EncodeSet kPathSet = detail::makeSet("?^`{}", kQuerySet);
inline constexpr EncodeSet kUserinfoSet = detail::makeSet("/:;=@[\\]^|", kPathSet);
inline constexpr EncodeSet kComponentSet = detail::makeSet("$%&+,", kUserinfoSet);

inline void appendEncoded(std::string& out, unsigned char byte, const EncodeSet& set) {
  if (!set[byte]) {
    out += static_cast<char>(byte);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  char escaped[3] = {'%', kHex[byte >> 4], kHex[byte & 15]};
  out.append(escaped, 3);
}

inline void appendEncoded(std::string& out, std::string_view text, const EncodeSet& set) {
  for (char c : text)
    appendEncoded(out, static_cast<unsigned char>(c), set);
}

constexpr bool isAsciiAlpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool isAsciiDigit(int c) {
  return c >= '0' && c <= '9';
}
constexpr bool isAsciiHexDigit(int c) {
  return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr int hexValue(int c) {
  return isAsciiDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

}  // namespace scrap::url
