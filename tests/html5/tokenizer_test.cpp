// The tokenizer's own guarantees beyond the conformance suite: line breaks
// split across chunks, attributes in source order with the first duplicate
// kept, the size bound on one token, and the state switch from a sink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html5/token_log.hpp"
#include "html5/tokenizer.hpp"
#include "runtime/errors.hpp"

namespace scrap::test {
namespace {

std::vector<std::string> readChunks(const std::vector<std::string>& chunks) {
  TokenLog log;
  html5::Tokenizer tokenizer(log);
  for (const std::string& chunk : chunks)
    tokenizer.feed(chunk);
  tokenizer.finish();
  return log.lines;
}

TEST(Tokenizer, ReadsLineBreaksAsLineFeedsAcrossChunks) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> tokens;
  };
  const std::vector<Case> cases = {
      {{"a\r", "\nb"}, {"Character a\nb"}},
      {{"a\r", "\r\nb\r"}, {"Character a\n\nb\n"}},
      {{"a\r", "", "\nb"}, {"Character a\nb"}},
      {{"<a href='x\r", "\ny\r'>"}, {"StartTag a [href=x\ny\n]"}},
      {{"<!-- \r", "\r -->"}, {"Comment  \n\n "}},
  };
  for (const Case& test : cases)
    EXPECT_EQ(readChunks(test.chunks), test.tokens) << test.chunks[0];
}

TEST(Tokenizer, KeepsAttributesInSourceOrderAndTheFirstOfEachName) {
  EXPECT_EQ(readChunks({"<A Z=1 b=2 z=3 B='4' c>"}), std::vector<std::string>{"StartTag a [z=1] [b=2] [c=]"});
  // Many attributes of one name still keep only the first.
  std::string tag = "<p";
  for (int i = 0; i < 2000; ++i)
    tag += " x=" + std::to_string(i);
  EXPECT_EQ(readChunks({tag + ">"}), std::vector<std::string>{"StartTag p [x=0]"});

  // Many names, each repeated later (in upper case too), whole and byte by
  // byte: the first of each is kept however many came before it.
  std::string manyNames = "<p", kept = "StartTag p";
  for (int i = 0; i < 600; ++i) {
    const std::string name = (i >= 400 ? "N" : "n") + std::to_string(i % 200);
    manyNames += " " + name + "=\"" + std::to_string(i) + "\"";
    if (i < 200) kept += " [n" + std::to_string(i) + "=" + std::to_string(i) + "]";
  }
  manyNames += ">";
  std::vector<std::string> bytes;
  for (char c : manyNames)
    bytes.push_back(std::string(1, c));
  EXPECT_EQ(readChunks({manyNames}), std::vector<std::string>{kept});
  EXPECT_EQ(readChunks(bytes), std::vector<std::string>{kept});
}

// A tag that lies whole in a chunk is read in one pass when it is plain; the
// same tag fed byte by byte goes through the states. Both must agree, near
// every edge of what counts as plain.
TEST(Tokenizer, ReadsATagInOnePassAsTheStatesDo) {
  struct Case {
    std::string input;
    std::string token;
  };
  const std::vector<Case> cases = {
      {"<a href=\"/x?a=1&amp;b=2&amp;c\" class='k'>", "StartTag a [href=/x?a=1&b=2&c] [class=k]"},
      {"<a href=\"&amp;\"/>", "StartTag a [href=&] /"},
      {"<a href=\"?a&copy=1\">", "StartTag a [href=?a&copy=1]"},
      {"<a href=\"&lt;&amp\">", "StartTag a [href=<&]"},
      {"<a href=x b=\"\">", "StartTag a [href=x] [b=]"},
      {"<a b c=1 b=2>", "StartTag a [b=] [c=1]"},
      {"<a x='1' x=\"2\" X=3>", "StartTag a [x=1]"},
      {"<a\tb\n\fc >", "StartTag a [b=] [c=]"},
      {"<a b = \"1\">", "StartTag a [b=1]"},
      {"<a b=\"1\"c=\"2\">", "StartTag a [b=1] [c=2]"},
      {"<a / b>", "StartTag a [b=]"},
      {"<a b/>", "StartTag a [b=] /"},
      {"<a-b.c d.e:f_g=1>", "StartTag a-b.c [d.e:f_g=1]"},
      {"<aB Cd=1>", "StartTag ab [cd=1]"},
      {"<h1>", "StartTag h1"},
      {"</h1>", "EndTag h1"},
      {"</a b=1>", "EndTag a"},
      {"</aB>", "EndTag ab"},
      {"</a/>", "EndTag a"},
  };
  for (const Case& test : cases) {
    std::vector<std::string> bytes;
    for (char c : test.input)
      bytes.push_back(std::string(1, c));
    EXPECT_EQ(readChunks({test.input}), std::vector<std::string>{test.token}) << test.input;
    EXPECT_EQ(readChunks(bytes), std::vector<std::string>{test.token}) << test.input << " byte by byte";
  }
}

TEST(Tokenizer, FailsOnATokenPastItsBoundBeforeReadingItWhole) {
  const std::vector<std::pair<const char*, const char*>> openings = {{"<a href=\"", "attribute value"},
                                                                     {"<abc", "tag name"},
                                                                     {"<!--", "comment"},
                                                                     {"<!DOCTYPE x PUBLIC '", "doctype"}};
  for (const auto& [opening, what] : openings) {
    SCOPED_TRACE(what);
    TokenLog log;
    html5::Tokenizer tokenizer(log, html5::TokenizerLimits{1 << 20});
    tokenizer.feed(opening);
    const std::string chunk(64 << 10, 'x');
    size_t fed = 0;
    EXPECT_THROW(
        {
          while (fed < (4u << 20)) {
            tokenizer.feed(chunk);
            fed += chunk.size();
          }
        },
        ValueError);
    EXPECT_LE(fed, (1u << 20) + chunk.size());
  }
}

TEST(Tokenizer, ReadsAHundredMegabyteAttributeUnderTheDefaultBound) {
  TokenLog log;
  html5::Tokenizer tokenizer(log);
  tokenizer.feed("<a href=\"");
  const std::string chunk(1 << 20, 'x');
  for (int i = 0; i < 100; ++i)
    tokenizer.feed(chunk);
  tokenizer.feed("\">");
  tokenizer.finish();
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].size(), std::string("StartTag a [href=]").size() + 100 * chunk.size());
}

// A sink that reads the text after <title> as the tree builder would.
class TitleAsText : public TokenLog {
 public:
  html5::Tokenizer* tokenizer = nullptr;
  void startTag(const html5::StartTag& tag) override {
    TokenLog::startTag(tag);
    if (tag.name == "title") tokenizer->setState(html5::State::rcdata);
  }
};

TEST(Tokenizer, LetsTheSinkSwitchTheStateAfterAStartTag) {
  TitleAsText sink;
  html5::Tokenizer tokenizer(sink);
  sink.tokenizer = &tokenizer;
  tokenizer.feed("<title><b>&amp;</b></title><b>");
  tokenizer.finish();
  EXPECT_EQ(sink.lines,
            (std::vector<std::string>{"StartTag title", "Character <b>&</b>", "EndTag title", "StartTag b"}));
}

}  // namespace
}  // namespace scrap::test
