// The value is gathered as a negative number, whose range is one larger than
// the positive one, so the lowest 64-bit value reads without overflow.
#include "http/integer_text.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "runtime/frames.hpp"

namespace scrap {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

[[noreturn]] void raiseInvalid(std::string_view text) {
  raise(ValueError("invalid integer: " + std::string(text)));
}

}  // namespace

int64_t parseInteger(std::string_view text, CallSite site) {
  SCRAP_FRAME("parseInteger", site);
  constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size() || !isDigit(text[i])) raiseInvalid(text);
  int64_t value = 0;  // minus the magnitude read so far
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_') {
      if (i + 1 == text.size() || !isDigit(text[i + 1])) raiseInvalid(text);
      continue;  // the digit before it was checked when it was read
    }
    if (!isDigit(c)) raiseInvalid(text);
    int digit = c - '0';
    if (value < (kLowest + digit) / 10) raise(ValueError("Parsed integer outside of valid range"));
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == kLowest) raise(ValueError("Parsed integer outside of valid range"));
  return -value;
}

bool isIntegerText(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i == text.size() || !isDigit(text[i])) return false;
  for (; i < text.size(); ++i) {
    if (isDigit(text[i])) continue;
    if (text[i] != '_' || i + 1 == text.size() || !isDigit(text[i + 1])) return false;
  }
  return true;
}

uint16_t parsePort(std::string_view text, CallSite site) {
  SCRAP_FRAME("parsePort", site);
  int64_t port = parseInteger(text);
  // A port beyond 16 bits names no port: taking its low bits would connect
  // elsewhere. RFC 3986 section 3.2.3: a port is digits, no sign, no
  // separator, since the Host line repeats it as typed.
  bool digits = std::all_of(text.begin(), text.end(), isDigit);
  if (!digits || port > 65535) raise(ValueError("invalid port: " + std::string(text)));
  return static_cast<uint16_t>(port);
}

}  // namespace scrap
