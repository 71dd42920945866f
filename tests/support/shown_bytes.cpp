// The escaper of bytes in test messages.
#include "support/shown_bytes.hpp"

#include "runtime/ascii.hpp"

namespace scrap::test {

std::string shownBytes(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    // Unsigned, so that bytes from 0x80 up give table indexes of 0 to 15 even where char is
    // signed: 0xE9 splits into 14 and 9 and is shown as \xE9.
    auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (b < 0x20 || b >= 0x7F) {
          out += "\\x";
          out += kUpperHexDigits[b >> 4];
          out += kUpperHexDigits[b & 15];
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace scrap::test
