// UTF-8 encoding of one code point, the form every module that writes text
// shares. A surrogate is encoded as its three bytes: a caller that must not
// write one replaces it first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace scrap::utf8 {

inline constexpr size_t kMaxBytes = 4;

// Writes the code point (at most U+10FFFF) to `out`; returns how many bytes.
constexpr size_t encode(uint32_t cp, char out[kMaxBytes]) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

inline void append(std::string& out, uint32_t cp) {
  char bytes[kMaxBytes];
  out.append(bytes, encode(cp, bytes));
}

}  // namespace scrap::utf8
