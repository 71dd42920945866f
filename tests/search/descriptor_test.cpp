#include <gtest/gtest.h>

#include "search/search.hpp"

namespace scrap {
namespace {

std::string quotedText(std::string_view value) {
  std::string out;
  addQuoted(out, value);
  return out;
}

TEST(Quoting, EscapesControlBytesQuotesAndBackslashesAndKeepsUtf8) {
  struct Case {
    std::string value;
    std::string expected;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"it's", R"("it\'s")"},
      {"back\\slash", R"("back\\slash")"},
      {"\a\b\t\n\v\f\r\x1b", R"("\a\b\t\n\v\f\r\e")"},
      {std::string("\0\x01\x06\x0e\x1a\x1c\x1f", 7), R"("\x00\x01\x06\x0E\x1A\x1C\x1F")"},
      {"\x7f", R"("\x7F")"},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
      {"\xff\x80", "\"\xff\x80\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quotedText(c.value), c.expected);
}

TEST(TextForm, TheBuiltinListIsOneLineOf419Bytes) {
  Entry entry{builtinDescriptors()};
  std::string text = toString(entry);
  EXPECT_EQ(
      text,
      R"((desc: @[(name: "alink", html_tag: "a", html_context_tag: "div", contains_string: "", attrs: "href"), )"
      R"((name: "key_and_string_search", html_tag: "a", html_context_tag: "div", contains_string: "a", attrs: "href"), )"
      R"((name: "anotherlin", html_tag: "a", html_context_tag: "div", contains_string: "", attrs: "href"), )"
      R"((name: "anotherlin", html_tag: "sdfga", html_context_tag: "didfgv", contains_string: "", attrs: "hdsfgref")]))");
  EXPECT_EQ(text.size(), 419u);
}

TEST(TextForm, EmptyListsAndOddValues) {
  EXPECT_EQ(toString(Entry{}), "(desc: @[])");
  EXPECT_EQ(toString(std::vector<Descriptor>{}), "@[]");
  Descriptor d{"line\nfeed", "", "", "", "\t"};
  EXPECT_EQ(toString(d),
            R"((name: "line\nfeed", html_tag: "", html_context_tag: "", contains_string: "", attrs: "\t"))");
}

}  // namespace
}  // namespace scrap
