// The quick path for common hrefs against the full parser: on every input it
// accepts, both must give the same URL, and the shapes it exists for must
// take it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/same_url.hpp"
#include "url/common_shapes.hpp"
#include "url/url.hpp"

namespace {

namespace url = scrap::url;

const char* const kBases[] = {
    "https://docs.example.org/3/library/functions.html?v=3#top",
    "http://example.org",
    "https://example.org/a/b/",
    "wss://h.example:8443/a/b",
    "https://user:pw@h.example/a/b?q",
    "http://[::1]/a",
    "http://1.2.3.4/a/b/",
    "file:///C:/dir/x",
    "web+x://h/p/q",
    "sc:/.//p",
    "mailto:x?y",
};

// Hrefs of the common shapes: the quick path must take each against an http(s) base.
const char* const kCommon[] = {
    "",
    "/",
    "/a/b?q",
    "/wiki/Special:Search?search=url&go=Go",
    "x/y",
    "index.html",
    "?q",
    "?",
    "#",
    "#f",
    "?q#f",
    "#a#b?c",
    "?a?b",
    "a//b",
    "/a//b/",
    "page.html?x=%zz#%",
    "../x",
    "./x",
    "../../../../x",
    "a/../b",
    "a/./b/",
    "a/..",
    "a/.",
    "..",
    ".",
    "%2e%2E/x",
    ".%2e/x",
    "a/%2e",
    "/a//../b",
    "/..",
    "/./",
    "//cdn.example.net/x.js",
    "//a",
    "https://example.org",
    "https://example.org/p/../q?x#y",
    "http://a/b/c",
    "http://a.b-c_d.e9",
    "https://www.example.org/a/%2E%2e/",
    "1:x",
    "a/b:c",
};

// Everything the full parser changes or may refuse; the quick path may take
// some of them, and must then agree.
const char* const kUnusual[] = {
    "HTTP://example.org/",
    "http://Example.org/",
    "http://example.org:80/",
    "http://example.org:8080/",
    "http://1.2.3.4/",
    "http://example.123/",
    "http://0x7f.1/",
    "http://a.0x7f/",
    "http://[::1]/",
    "http://user@example.org/",
    "http://ex%61mple.org/",
    "http://example.org./",
    "http://.",
    "http://a..b/",
    "http:example.org",
    "http:/example.org",
    "http:///example.org",
    "https:\\\\example.org\\a",
    "\\a\\b",
    "/a\\b",
    "a b",
    "a\tb",
    "a\nb",
    " /a",
    "/a ",
    "/a?b c",
    "#a b",
    "/\xC3\xA9",
    "?\xC3\xA9",
    "#\xFF",
    "/\x7F",
    "ws://example.org/",
    "ftp://example.org/",
    "file:///x",
    "mailto:a@b",
    "javascript:void(0)",
    "a:b",
    "a%",
    "/%zz/",
    "/a/%2e%2",
    "?q'",
    "#`",
    "/{}",
    "/^",
    "////x",
    "//x:1/",
    "//X/",
    "//\\x",
    "..\\x",
    "//user@x/",
    "http://xn--nxasmq6b/",
    "http://a/b?c\"d",
    "http://a/#<>",
};

struct Outcome {
  bool quick;
  std::string difference;
};

Outcome compare(std::string_view input, const url::Url* base) {
  url::Url quick, full;
  if (!url::parseCommonShape(quick, input, base)) return {false, {}};
  if (url::parseFull(full, input, base) != url::Failure::none) return {true, "the full parser refuses it"};
  return {true, scrap::test::urlDifference(quick, full)};
}

std::string describe(std::string_view input, const url::Url* base) {
  return "input <" + std::string(input) + "> base <" + (base ? std::string(base->href()) : "none") + ">";
}

TEST(UrlCommonShapes, AgreeWithTheFullParser) {
  std::vector<std::string> inputs(std::begin(kCommon), std::end(kCommon));
  inputs.insert(inputs.end(), std::begin(kUnusual), std::end(kUnusual));
  inputs.emplace_back("/a\0b", 4);
  for (const char* baseText : kBases) {
    std::optional<url::Url> base = url::parse(baseText);
    ASSERT_TRUE(base) << baseText;
    for (const std::string& input : inputs) {
      const url::Url* const bases[] = {&*base, nullptr};
      for (const url::Url* against : bases) {
        Outcome outcome = compare(input, against);
        EXPECT_EQ(outcome.difference, "") << describe(input, against);
      }
    }
  }
}

TEST(UrlCommonShapes, CommonHrefsTakeTheQuickPath) {
  for (const char* baseText :
       {"https://docs.example.org/3/library/functions.html?v=3#top", "http://example.org"}) {
    std::optional<url::Url> base = url::parse(baseText);
    for (const char* input : kCommon)
      EXPECT_TRUE(compare(input, &*base).quick) << describe(input, &*base);
  }
  // Absolute ones need no base.
  for (const char* input : {"https://example.org", "http://a/b/c?d#e", "https://www.example.org/a/../b"})
    EXPECT_TRUE(compare(input, nullptr).quick) << input;
}

}  // namespace
