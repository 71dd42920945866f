// Queries written in a page's encoding: the bytes of each character outside
// ASCII percent-encoded, a reference for a character the encoding lacks,
// stateful encodings from and back to their initial state.
#include "encoding/query_encoder.hpp"

#include <gtest/gtest.h>

#include <string>

namespace scrap {
namespace {

TEST(QueryEncoder, WritesEachCharacterInTheEncoding) {
  struct Case {
    Encoding encoding;
    std::string utf8;
    std::string written;
  };
  const Case cases[] = {
      {Encoding::windows1252, "a=caf\xC3\xA9&b=\xE2\x82\xAC", "a=caf%E9&b=%80"},
      {Encoding::windows1252, "\xE6\x97\xA5", "%26%2326085%3B"},
      {Encoding::windows1252, "\xF0\x9F\x98\x80", "%26%23128512%3B"},
      {Encoding::iso8859_2, "\xC5\x91", "%F5"},
      // A byte the code page leaves without a character is read as the C1
      // control of its number, and written back the same way.
      {Encoding::windows1252, "\xC2\x81\xC2\x8D", "%81%8D"},
      // A byte in ASCII stays literal unless a query encodes it.
      {Encoding::shiftJis, "\xE6\x97\xA5\xE6\x9C\xAC", "%93%FA%96{"},
      {Encoding::eucKr, "\xED\x95\x9C", "%C7%D1"},
      {Encoding::gb18030, "\xE4\xB8\xAD\xF0\x9F\x98\x80", "%D6%D0%949%FC6"},
      // Escapes lead into the two-byte set, whose bytes are ASCII, and back.
      {Encoding::iso2022Jp, "\xE6\x97\xA5", "%1B$BF|%1B(B"},
      {Encoding::xUserDefined, "\xEF\x9E\x80\xC3\xA9", "%80%26%23233%3B"},
      // ASCII is left as it is, whatever it is.
      {Encoding::windows1252, "q=a b#\"'<>%", "q=a b#\"'<>%"},
  };
  for (const Case& c : cases) {
    QueryEncoder encoder(c.encoding);
    std::string out = "?";
    encoder.encode(c.utf8, out);
    EXPECT_EQ(out, "?" + c.written) << encodingName(c.encoding) << " " << c.utf8;
  }
}

TEST(QueryEncoder, OnlyLegacyEncodingsWriteQueries) {
  EXPECT_FALSE(QueryEncoder::writesQueries(Encoding::utf8));
  EXPECT_FALSE(QueryEncoder::writesQueries(Encoding::utf16le));
  EXPECT_FALSE(QueryEncoder::writesQueries(Encoding::utf16be));
  EXPECT_FALSE(QueryEncoder::writesQueries(Encoding::replacement));
  EXPECT_TRUE(QueryEncoder::writesQueries(Encoding::windows1252));
  EXPECT_TRUE(QueryEncoder::writesQueries(Encoding::xUserDefined));
}

}  // namespace
}  // namespace scrap
