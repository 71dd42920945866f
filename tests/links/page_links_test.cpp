// The links mode over whole pages: which tags are links, how their hrefs are
// resolved, what the base URL is, the JSON records, the filters and the
// encodings, each page also fed a byte at a time and split at every point.
#include "links/page_links.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scrap::links {
namespace {

using namespace std::string_literals;

constexpr std::string_view kPage = "http://h.test/d/p.html";

struct Page {
  std::string html;
  std::string contentType;
  std::string url = std::string(kPage);
};

std::vector<std::string> linesOf(const Page& page, ListOptions options, std::vector<size_t> splits) {
  std::vector<std::string> lines;
  PageLinks links(page.url, page.contentType, options,
                  [&](std::string_view line) { lines.emplace_back(line); });
  size_t at = 0;
  for (size_t split : splits) {
    links.feed(std::string_view(page.html).substr(at, split - at));
    at = split;
  }
  links.feed(std::string_view(page.html).substr(at));
  links.finish();
  return lines;
}

// The lines of the page fed whole, and the same for every split in two and
// fed a byte at a time.
std::vector<std::string> linesEverySplit(const Page& page, ListOptions options = {}) {
  std::vector<std::string> whole = linesOf(page, options, {});
  for (size_t split = 1; split < page.html.size(); ++split)
    EXPECT_EQ(linesOf(page, options, {split}), whole) << page.html << " split at " << split;
  std::vector<size_t> everyByte;
  for (size_t split = 1; split < page.html.size(); ++split)
    everyByte.push_back(split);
  EXPECT_EQ(linesOf(page, options, everyByte), whole) << page.html << " a byte at a time";
  return whole;
}

struct Case {
  std::string html;
  std::vector<std::string> urls;
};

void expectUrls(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(linesEverySplit(Page{c.html, ""}), c.urls) << c.html;
}

TEST(PageLinks, EveryAAndAreaStartTagWithAnHrefInOrder) {
  expectUrls({
      {"", {}},
      {"<p>no links</p>", {}},
      {"<a href=\"/x\">X</a> <a href='y?q#f'>", {"http://h.test/x", "http://h.test/d/y?q#f"}},
      {"<map><area href=m alt=M></map><a href=a>", {"http://h.test/d/m", "http://h.test/d/a"}},
      // Not links: no href, other tags with an href, end tags.
      {"<a name=n>n</a><link href=l><img href=i><div href=d></a href=e>", {}},
      // Names in any case, the first of duplicate attributes.
      {"<A HREF=up><a href=1 href=2><AREA Href=ar>",
       {"http://h.test/d/up", "http://h.test/d/1", "http://h.test/d/ar"}},
      // Each start tag once, also when the tree would reopen it.
      {"<a href=1><b><a href=2></b></a>", {"http://h.test/d/1", "http://h.test/d/2"}},
      // Where markup is text, a link is not one.
      {"<title><a href=t></title><textarea><a href=x></textarea><script>'<a href=s>'</script>"
       "<style><a href=c></style><!-- <a href=m> --><xmp><a href=p></xmp><a href=yes>",
       {"http://h.test/d/yes"}},
      {"<iframe><a href=i></iframe><noembed><a href=e></noembed><noframes><a href=f></noframes>", {}},
      {"<plaintext><a href=p>", {}},
      // Scripting is off: noscript is markup.
      {"<noscript><a href=n></noscript>", {"http://h.test/d/n"}},
      // Template contents are not part of the document.
      {"<template><a href=t></a><template><area href=u></template></template><a href=after>",
       {"http://h.test/d/after"}},
      {"</template><a href=x>", {"http://h.test/d/x"}},
      // An svg or math `a` is not an HTML link; integration points and the
      // tags that end foreign content read HTML again.
      {"<svg><a href=s></a><foreignObject><a href=f></a></foreignObject></svg><a href=h>",
       {"http://h.test/d/f", "http://h.test/d/h"}},
      {"<math><mi><a href=mi></a></mi><p><a href=out>", {"http://h.test/d/mi", "http://h.test/d/out"}},
      {"<svg/><a href=after>", {"http://h.test/d/after"}},
  });
}

TEST(PageLinks, HrefsResolveAsBrowsersResolveThem) {
  expectUrls({
      {"<a href=\"  /x\n\">", {"http://h.test/x"}},  // spaces trimmed, line breaks removed
      {"<a href='\\\\other.test\\p'>", {"http://other.test/p"}},
      {"<a href=../../../up>", {"http://h.test/up"}},
      {"<a href=%2e%2E/x>", {"http://h.test/x"}},
      {"<a href=HTTP://EXAMPLE.ORG:80/a>", {"http://example.org/a"}},
      {"<a href=//cdn.test/x>", {"http://cdn.test/x"}},
      {"<a href=?q>", {"http://h.test/d/p.html?q"}},
      {"<a href=#top>", {"http://h.test/d/p.html#top"}},
      {"<a href=''>", {"http://h.test/d/p.html"}},
      {"<a href=mailto:me@h.test>", {"mailto:me@h.test"}},
      {"<a href='a b/\xC3\xA9'>", {"http://h.test/d/a%20b/%C3%A9"}},
      // References decoded as in attribute values: a known name before "="
      // stays as written.
      {"<a href='?a=1&amp;b=2&copy=3&copy;'>", {"http://h.test/d/p.html?a=1&b=2&copy=3%C2%A9"}},
      // An href that is no URL is printed as written, one line still.
      {"<a href='http://[::1'>", {"http://[::1"}},
      {"<a href='http://a b.test/'>", {"http://a b.test/"}},
      {"<a href='http://[\n'>", {"http://[%0A"}},
  });
}

TEST(PageLinks, TheFirstBaseWithAnHrefIsTheBase) {
  expectUrls({
      {"<base href=https://cdn.test/b/><a href=c>", {"https://cdn.test/b/c"}},
      {"<base href=/root/><a href=c>", {"http://h.test/root/c"}},
      {"<base target=_top><base href=/one/><base href=/two/><a href=c>", {"http://h.test/one/c"}},
      // A base that does not parse is passed over, and so is every later one.
      {"<base href='http://['><base href=/two/><a href=c>", {"http://h.test/d/c"}},
      // Bases inside template contents or svg are none of the page's.
      {"<template><base href=/t/></template><svg><base href=/s/></svg><a href=c>", {"http://h.test/d/c"}},
      // A base counts from where it stands.
      {"<a href=c><base href=/b/><a href=c>", {"http://h.test/d/c", "http://h.test/b/c"}},
  });
  // Against a page URL that is not one, only absolute hrefs resolve.
  Page unparsed{"<a href=rel><a href=http://x.test/>", "", "not a url"};
  EXPECT_EQ(linesEverySplit(unparsed), (std::vector<std::string>{"rel", "http://x.test/"}));
}

TEST(PageLinks, JsonRecordsCarryTextTagAndPage) {
  const ListOptions json{.json = true};
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"<a href=/x>  Read\n <b>more</b>\t</a> after",
       {R"({"url":"http://h.test/x","href":"/x","text":"Read more","tag":"a","page":"http://h.test/d/p.html"})"}},
      // The next `a` ends the text of the one before; an area waits for the
      // open `a` so that the order stays the page's.
      {"<a href=1>one<area href=2 alt=' Two '> still one<a href=3>three",
       {R"({"url":"http://h.test/d/1","href":"1","text":"one still one","tag":"a","page":"http://h.test/d/p.html"})",
        R"({"url":"http://h.test/d/2","href":"2","text":"Two","tag":"area","page":"http://h.test/d/p.html"})",
        R"({"url":"http://h.test/d/3","href":"3","text":"three","tag":"a","page":"http://h.test/d/p.html"})"}},
      // An `a` without an href ends the text too.
      {"<a href=1>one<a name=x>not one",
       {R"({"url":"http://h.test/d/1","href":"1","text":"one","tag":"a","page":"http://h.test/d/p.html"})"}},
      // Escapes: quotes, backslashes, controls, the JavaScript line ends;
      // a href that is no URL has a null url.
      {"<a href='http://[' title=x>\"q\" \\ &#1; \xE2\x80\xA8 &#x2029; &amp;</a>",
       {R"({"url":null,"href":"http://[","text":"\"q\" \\ \u0001 \u2028 \u2029 &","tag":"a","page":"http://h.test/d/p.html"})"}},
      // A NUL in text stays a character, escaped.
      {"<a href=n>a\0b</a>"s,
       {R"({"url":"http://h.test/d/n","href":"n","text":"a\u0000b","tag":"a","page":"http://h.test/d/p.html"})"}},
  };
  for (const auto& [html, lines] : cases)
    EXPECT_EQ(linesEverySplit(Page{html, ""}, json), lines) << html;
}

TEST(PageLinks, UniqueAndSameHostFilterTheLines) {
  Page page{
      "<a href=/a><a href=http://other.test/><a href=/a><a href=/a#f><a href=HTTP://H.TEST:8080/p>"
      "<a href=mailto:x@h.test><a href='http://['>",
      ""};
  EXPECT_EQ(linesEverySplit(page, {.unique = true}),
            (std::vector<std::string>{"http://h.test/a", "http://other.test/", "http://h.test/a#f",
                                      "http://h.test:8080/p", "mailto:x@h.test", "http://["}));
  EXPECT_EQ(linesEverySplit(page, {.sameHost = true}),
            (std::vector<std::string>{"http://h.test/a", "http://h.test/a", "http://h.test/a#f",
                                      "http://h.test:8080/p"}));
  EXPECT_EQ(linesEverySplit(page, {.unique = true, .sameHost = true}),
            (std::vector<std::string>{"http://h.test/a", "http://h.test/a#f", "http://h.test:8080/p"}));
}

TEST(PageLinks, PagesInOtherEncodings) {
  const ListOptions json{.json = true};
  struct EncodingCase {
    Page page;
    std::string line;
  };
  const EncodingCase cases[] = {
      {{"<a href=\xE9>caf\xE9</a>", "text/html; charset=ISO-8859-1"},
       R"({"url":"http://h.test/d/%C3%A9","href":"é","text":"café","tag":"a","page":"http://h.test/d/p.html"})"},
      {{"<meta charset=koi8-r><a href=\xC1>\xC1</a>", ""},
       R"({"url":"http://h.test/d/%D0%B0","href":"а","text":"а","tag":"a","page":"http://h.test/d/p.html"})"},
      {{"\xEF\xBB\xBF<a href=x>\xC3\xA9</a>", "text/html; charset=latin1"},
       R"({"url":"http://h.test/d/x","href":"x","text":"é","tag":"a","page":"http://h.test/d/p.html"})"},
      // Bytes that are no UTF-8 come out as U+FFFD, never as they were.
      {{"<a href=x>\xFF\xC3</a>", ""},
       R"({"url":"http://h.test/d/x","href":"x","text":"��","tag":"a","page":"http://h.test/d/p.html"})"},
      {{"<a href=\x93\xFA>\x96\x7B</a>", "text/html; charset=shift_jis"},
       R"({"url":"http://h.test/d/%E6%97%A5","href":"日","text":"本","tag":"a","page":"http://h.test/d/p.html"})"},
  };
  for (const EncodingCase& c : cases)
    EXPECT_EQ(linesEverySplit(c.page, json), std::vector<std::string>{c.line}) << c.page.html;
}

TEST(PageLinks, QueriesAreWrittenInThePagesEncoding) {
  const std::string latin1 = "text/html; charset=windows-1252";
  const std::pair<Page, std::string> cases[] = {
      // Path and fragment stay UTF-8; the query takes the page's bytes, a
      // character the encoding lacks as its reference, ASCII as any query's.
      {{"<a href='/\xE9?q=\xE9 \x80#\xE9'>", latin1}, "http://h.test/%C3%A9?q=%E9%20%80#%C3%A9"},
      {{"<a href='?x=&#26085;&amp;y=1'>", latin1}, "http://h.test/d/p.html?x=%26%2326085%3B&y=1"},
      {{"<a href='?\x93\xFA'>", "text/html; charset=shift_jis"}, "http://h.test/d/p.html?%93%FA"},
      {{"<meta charset=koi8-r><a href='?\xC1'>", ""}, "http://h.test/d/p.html?%C1"},
      // A base's query is written the same way, and an href without a query
      // takes it.
      {{"<base href='/b?\xE9'><a href='#f'>", latin1}, "http://h.test/b?%E9#f"},
      // Schemes that are not special, and ws, keep UTF-8.
      {{"<a href='mailto:x@h.test?subject=\xE9'>", latin1}, "mailto:x@h.test?subject=%C3%A9"},
      {{"<a href='ws://h.test/?\xE9'>", latin1}, "ws://h.test/?%C3%A9"},
      // UTF-8 and UTF-16 pages write UTF-8.
      {{"<a href='?\xC3\xA9'>", ""}, "http://h.test/d/p.html?%C3%A9"},
      {{"<\0a\0 \0h\0r\0e\0f\0=\0?\0\xE9\0>\0"s, "text/html; charset=utf-16le"},
       "http://h.test/d/p.html?%C3%A9"},
  };
  for (const auto& [page, url] : cases)
    EXPECT_EQ(linesEverySplit(page), std::vector<std::string>{url}) << page.html;
}

TEST(PageLinks, BinaryBytesNeverFail) {
  std::string noise;
  uint32_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    state = state * 1103515245 + 12345;
    noise += static_cast<char>(state >> 16);
  }
  noise += "<a href=/found>";
  std::vector<std::string> lines = linesOf(Page{noise, "image/png"}, {.json = true}, {7000, 13001});
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with(R"({"url":"http://h.test/found",)")) << lines.back();
}

}  // namespace
}  // namespace scrap::links
