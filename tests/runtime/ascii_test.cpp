// ASCII case folding: only A-Z and a-z change, so neighbours one bit apart
// ('@' and '`', '[' and '{') and non-ASCII bytes (Latin-1 'Ä' and 'ä', UTF-8
// sequences) stay distinct.
#include "runtime/ascii.hpp"

#include <gtest/gtest.h>

namespace scrap {
namespace {

TEST(Ascii, OnlyLettersChangeCase) {
  for (int b = 0; b < 256; ++b) {
    char c = static_cast<char>(b);
    bool upper = b >= 'A' && b <= 'Z';
    bool lower = b >= 'a' && b <= 'z';
    EXPECT_EQ(isAsciiUpper(c), upper) << b;
    EXPECT_EQ(asciiLower(c), upper ? static_cast<char>(b + 32) : c) << b;
    EXPECT_EQ(asciiUpper(c), lower ? static_cast<char>(b - 32) : c) << b;
  }
  using namespace std::string_literals;
  EXPECT_EQ(toLowerAscii("Content-LENGTH"), "content-length");
  EXPECT_EQ(toLowerAscii("\xC3\x84x-\xC4Y\0Z"s), "\xC3\x84x-\xC4y\0z"s);
  EXPECT_EQ(toLowerAscii(""), "");
}

TEST(Ascii, EqualsIgnoringCase) {
  struct {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"HTTPS", "https", true},
      {"Chunked", "chUNKED", true},
      {"", "", true},
      {"close", "closed", false},
      {"@[\\]^", "`{|}~", false},
      {"\xC4", "\xE4", false},
      {"caf\xC3\xA9", "CAF\xC3\xA9", true},
      {"caf\xC3\xA9", "CAF\xC3\x89", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(equalsIgnoreCaseAscii(c.a, c.b), c.equal);
    EXPECT_EQ(equalsIgnoreCaseAscii(c.b, c.a), c.equal);
  }
}

}  // namespace
}  // namespace scrap
