/*
 * Turns a raised Exception into a string that tests can compare, and raw bytes into a single
 * printable line.
 */
#include "support/failures.hpp"

#include <cstdio>

#include "runtime/errors.hpp"

namespace scrap::test {

std::string failureOf(const std::function<void()>& f) {
  try {
    // Only an Exception is turned into text; anything else thrown passes on to the caller.
    f();
  } catch (const Exception& e) {
    return std::string(e.kindName()) + ": " + e.message();
  }
  return "";
}

std::string visible(std::string_view bytes) {
  constexpr size_t kShown = 300;
  std::string out;
  // Unsigned, so that bytes from 0x80 on compare as 128 to 255 and not as negative numbers.
  for (unsigned char c : bytes.substr(0, kShown)) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7f || c == '\\') {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (bytes.size() > kShown) out += "... (" + std::to_string(bytes.size()) + " bytes)";
  return "\"" + out + "\"";
}

}  // namespace scrap::test
