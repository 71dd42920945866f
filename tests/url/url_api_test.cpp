// The parts of parsed URLs, parsing with a base and into a reused URL.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include "url/url.hpp"

namespace {

namespace url = scrap::url;

TEST(UrlApi, PartsAreViewsOfTheSerialization) {
  std::optional<url::Url> parsed = url::parse("HTTP://us%65r:p@ss@Example.COM:8080/a/./b/../c?x=1#frag");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->href(), "http://us%65r:p%40ss@example.com:8080/a/c?x=1#frag");
  EXPECT_EQ(parsed->scheme(), "http");
  EXPECT_EQ(parsed->protocol(), "http:");
  EXPECT_EQ(parsed->username(), "us%65r");
  EXPECT_EQ(parsed->password(), "p%40ss");
  EXPECT_EQ(parsed->host(), "example.com:8080");
  EXPECT_EQ(parsed->hostname(), "example.com");
  EXPECT_EQ(parsed->port(), "8080");
  EXPECT_EQ(parsed->portNumber(), 8080);
  EXPECT_EQ(parsed->pathname(), "/a/c");
  EXPECT_EQ(parsed->search(), "?x=1");
  EXPECT_EQ(parsed->query(), "x=1");
  EXPECT_EQ(parsed->hash(), "#frag");
  EXPECT_EQ(parsed->withoutFragment(), "http://us%65r:p%40ss@example.com:8080/a/c?x=1");
  EXPECT_EQ(parsed->hostKind(), url::HostKind::domain);
  EXPECT_TRUE(parsed->isSpecial());
  EXPECT_TRUE(parsed->hasCredentials());
  EXPECT_EQ(parsed->origin(), "http://example.com:8080");
}

// Links as pages write them, against one page URL.
TEST(UrlApi, ResolvesAgainstABase) {
  struct Case {
    const char* input;
    const char* href;  // nullptr: does not parse
  };
  const Case cases[] = {
      {"c", "https://example.org/a/b/c"},
      {"../c?q#f", "https://example.org/a/c?q#f"},
      {"/abs", "https://example.org/abs"},
      {"//other.example:443/x", "https://other.example/x"},
      {"?only", "https://example.org/a/b/page?only"},
      {"#top", "https://example.org/a/b/page?x#top"},
      {"", "https://example.org/a/b/page?x"},
      {"\\\\back\\slash", "https://back/slash"},
      {" \t/sp ace\n ", "https://example.org/sp%20ace"},
      {"%2e%2E/up", "https://example.org/a/up"},
      {"http://[0:0:0:0:0:0:0:1]:80/", "http://[::1]/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://4294967296/", nullptr},
      {"http://1.2.3.09/", nullptr},
      {"mailto:Someone@Example.org", "mailto:Someone@Example.org"},
      {"javascript:void(0)", "javascript:void(0)"},
      {"HTTPS:elsewhere", "https://example.org/a/b/elsewhere"},
      {"http://ex ample.org/", nullptr},
      {"http://example.org:65536/", nullptr},
      {"web+x:/a/..//b", "web+x:/.//b"},
      {"file:///C|/dir/../..", "file:///C:/"},
      // Bytes that are not UTF-8 are read as U+FFFD, one for each broken sequence.
      {"caf\xC3\xA9", "https://example.org/a/b/caf%C3%A9"},
      {"p\xFFq\xE2\x82", "https://example.org/a/b/p%EF%BF%BDq%EF%BF%BD"},
      {"?\xED\xA0\x80", "https://example.org/a/b/page?%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
  };
  std::optional<url::Url> base = url::parse("https://example.org/a/b/page?x#y");
  ASSERT_TRUE(base);
  for (const Case& c : cases) {
    std::optional<url::Url> parsed = url::parse(c.input, &*base);
    if (!c.href) {
      EXPECT_FALSE(parsed) << c.input << " gave " << parsed->href();
      continue;
    }
    ASSERT_TRUE(parsed) << c.input;
    EXPECT_EQ(parsed->href(), c.href) << c.input;
  }
}

TEST(UrlApi, RelativeWithoutABaseFails) {
  url::Url out;
  EXPECT_EQ(url::parseInto(out, "a/b"), url::Failure::invalid);
  EXPECT_FALSE(url::canParse("/a"));
  EXPECT_TRUE(url::canParse("a:"));
}

// One Url parsed into again and again, even with itself as the base or a
// view of its own text as the input.
TEST(UrlApi, ParsingIntoAUrlReusesIt) {
  url::Url page;
  ASSERT_EQ(url::parseInto(page, "http://h/dir/index.html"), url::Failure::none);
  url::Url link;
  for (const char* href : {"one", "../two?x", "//h2/three#f", "four"}) {
    ASSERT_EQ(url::parseInto(link, href, &page), url::Failure::none) << href;
  }
  EXPECT_EQ(link.href(), "http://h/dir/four");
  ASSERT_EQ(url::parseInto(page, "sub/", &page), url::Failure::none);
  EXPECT_EQ(page.href(), "http://h/dir/sub/");
  ASSERT_EQ(url::parseInto(page, page.pathname(), &page), url::Failure::none);
  EXPECT_EQ(page.href(), "http://h/dir/sub/");
}

// A URL's parts are 32-bit offsets into its text: an input whose
// percent-encoded form could pass 4 GiB is refused before a byte of it is
// read, where the offsets would otherwise wrap. The input is address space
// that may not be touched, so a read would fail the test.
TEST(UrlApi, AnInputTooLongForTheOffsetsIsRefusedUnread) {
  const size_t size = size_t{1} << 31;
  void* untouchable = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(untouchable, MAP_FAILED);
  const std::string_view input(static_cast<const char*>(untouchable), size);
  url::Url base, out;
  ASSERT_EQ(url::parseInto(base, "http://h/"), url::Failure::none);
  EXPECT_EQ(url::parseInto(out, input), url::Failure::invalid);
  EXPECT_EQ(url::parseInto(out, input, &base), url::Failure::invalid);
  munmap(untouchable, size);
}

}  // namespace
