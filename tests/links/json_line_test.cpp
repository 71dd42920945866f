// JSON strings and link text: the escapes and the white space folding.
#include "links/json_line.hpp"

#include <gtest/gtest.h>

#include <string>

#include "links/link_text.hpp"

namespace scrap::links {
namespace {

using namespace std::string_literals;

TEST(JsonString, EscapesWhatJsonAndJavaScriptNeedAndRepairsUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"\"\\/", R"("\"\\/")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {"\x01\x1F\x7F"s + '\0', R"("\u0001\u001f\u007f\u0000")"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAA", "\"\\u2028\\u2029\xE2\x80\xAA\""},
      {"\xFF"
       "a\xC3",
       "\"\xEF\xBF\xBD"
       "a\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate is no UTF-8
  };
  for (const auto& [text, json] : cases) {
    std::string out;
    appendJsonString(out, text);
    EXPECT_EQ(out, json) << testing::PrintToString(text);
  }
}

TEST(LinkText, RunsOfAsciiWhiteSpaceBecomeOneSpaceAndNoneAtTheEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\n\f\r", ""},
      {"  Read \n\t more  ", "Read more"},
      {"a\xC2\xA0"
       "b",
       "a\xC2\xA0"
       "b"},             // a no-break space is no ASCII white space
      {"x\vy", "x\vy"},  // nor is a vertical tab
  };
  for (const auto& [text, normalized] : cases)
    EXPECT_EQ(normalizeLinkText(text), normalized) << testing::PrintToString(text);
  // Pieces fold across their borders.
  LinkText text;
  for (std::string_view piece : {" a ", " ", "b", "", " c", "  "})
    text.append(piece);
  EXPECT_EQ(text.view(), "a b c");
}

}  // namespace
}  // namespace scrap::links
