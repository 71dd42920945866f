// JSON string escaping with a UTF-8 check on the way.
#include "links/json_line.hpp"

#include <array>
#include <cstdint>

namespace scrap::links {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The bytes written as they are: printable ASCII but for quote and backslash.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c)
    plain[c] = c != '"' && c != '\\';
  return plain;
}();

// The length of the valid UTF-8 sequence at `at`, or 0 when none starts there.
size_t validSequence(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    unsigned char low = 0x80, high = 0xBF;
    if (i == 1 && lead == 0xE0) low = 0xA0;
    if (i == 1 && lead == 0xED) high = 0x9F;
    if (i == 1 && lead == 0xF0) low = 0x90;
    if (i == 1 && lead == 0xF4) high = 0x8F;
    if (byte(at + i) < low || byte(at + i) > high) return 0;
  }
  return length;
}

void appendUnicodeEscape(std::string& out, uint32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4)
    out += kHex[(unit >> shift) & 0xF];
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  size_t run = 0;  // the start of the bytes that need no escape
  size_t at = 0;
  while (at < text.size()) {
    auto c = static_cast<unsigned char>(text[at]);
    if (kPlain[c]) {
      ++at;
      continue;
    }
    size_t length = 1;
    if (c >= 0x80) {
      length = validSequence(text, at);
      // U+2028 and U+2029: E2 80 A8 and E2 80 A9.
      bool separator = length == 3 && c == 0xE2 && static_cast<unsigned char>(text[at + 1]) == 0x80 &&
                       (static_cast<unsigned char>(text[at + 2]) & 0xFE) == 0xA8;
      if (length > 0 && !separator) {
        at += length;
        continue;
      }
      out.append(text.substr(run, at - run));
      if (separator) {
        appendUnicodeEscape(out, static_cast<unsigned char>(text[at + 2]) == 0xA8 ? 0x2028 : 0x2029);
      } else {
        out += "\xEF\xBF\xBD";
        length = 1;
      }
      at += length;
      run = at;
      continue;
    }
    out.append(text.substr(run, at - run));
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        appendUnicodeEscape(out, c);
    }
    ++at;
    run = at;
  }
  out.append(text.substr(run));
  out += '"';
}

}  // namespace scrap::links
