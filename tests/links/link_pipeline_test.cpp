// Large pages, whose lines are made on worker threads: every link comes out
// once and in the order of the page, whatever the pieces the page comes in,
// with the base each link was read under.
#include "links/link_pipeline.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "links/page_links.hpp"

namespace scrap::links {
namespace {

// Builds pages of generated links together with the lines expected for them, and compares these
// with what the code under test hands to its callbacks. makePage writes the HTML and its expected
// lists in one pass, and linesOf feeds that HTML to PageLinks in pieces and collects the output.
// Another test works below PageLinks: it gives the same links to a LinkWriter and to a
// LinkPipeline and takes the writer's output as the reference. Results are compared only after
// finish, drain or writeReadLinks.
constexpr std::string_view kPage = "http://h.test/d/p.html";

// A page of `count` links of every kind; the base changes at link `baseAt`.
struct BigPage {
  std::string html;
  std::vector<std::string> urls;   // what --links prints
  std::vector<std::string> jsons;  // what --json prints
  std::vector<std::string> sameHost;
};

BigPage makePage(size_t count, size_t baseAt) {
  BigPage page;
  page.html = "<!doctype html><title>big</title>\n";
  std::string base = "http://h.test/d/";
  for (size_t i = 0; i < count; ++i) {
    if (i == baseAt) {
      page.html += "<base href=\"/b/\">";
      base = "http://h.test/b/";
    }
    std::string n = std::to_string(i);
    const std::string tail = "\",\"page\":\"http://h.test/d/p.html\"}";
    switch (i % 4) {
      case 0:
        // The line break and the space after it come out as one space: link 4 has the text "item
        // 4".
        page.html += "<div><a href=\"item/" + n + "?x=" + n + "\">item\n " + n + "</a></div>\n";
        page.urls.push_back(base + "item/" + n + "?x=" + n);
        page.jsons.push_back("{\"url\":\"" + page.urls.back() + "\",\"href\":\"item/" + n + "?x=" + n +
                             "\",\"text\":\"item " + n + "\",\"tag\":\"a" + tail);
        page.sameHost.push_back(page.urls.back());
        break;
      case 1:
        page.html += "<a href=\"https://o.test/" + n + "\">o</a>";
        page.urls.push_back("https://o.test/" + n);
        page.jsons.push_back("{\"url\":\"https://o.test/" + n + "\",\"href\":\"https://o.test/" + n +
                             "\",\"text\":\"o\",\"tag\":\"a" + tail);
        break;
      case 2:
        // The bracket is never closed, so the href does not parse: it is printed as written, its
        // JSON url is null, and sameHost leaves it out.
        page.html += "<area alt=\"a" + n + "\" href=\"http://[" + n + "\">";
        page.urls.push_back("http://[" + n);
        page.jsons.push_back("{\"url\":null,\"href\":\"http://[" + n + "\",\"text\":\"a" + n +
                             "\",\"tag\":\"area" + tail);
        break;
      default:
        // An `a` left open: the next `a` ends its text.
        page.html += "<p><a href=\"../up/" + n + "\">up " + n + " <b>more</b> ";
        page.urls.push_back("http://h.test/up/" + n);
        page.jsons.push_back("{\"url\":\"" + page.urls.back() + "\",\"href\":\"../up/" + n +
                             "\",\"text\":\"up " + n + " more\",\"tag\":\"a" + tail);
        page.sameHost.push_back(page.urls.back());
    }
  }
  return page;
}

std::vector<std::string> linesOf(const BigPage& page, ListOptions options, size_t piece) {
  std::vector<std::string> lines;
  PageLinks links(kPage, "text/html", options, [&](std::string_view line) { lines.emplace_back(line); });
  // A piece of 0 would never advance; substr shortens the last piece to what is left.
  for (size_t at = 0; at < page.html.size(); at += piece)
    links.feed(std::string_view(page.html).substr(at, piece));
  links.finish();
  return lines;
}

TEST(LinkPipeline, EveryLinkOnceInOrderWhateverThePieces) {
  BigPage page = makePage(200'000, 150'000);
  ASSERT_GT(page.html.size(), size_t{6} << 20);
  // As the page is larger than 6 MiB, pieces of 3 MiB make at least three feeds; the last size
  // feeds it whole.
  for (size_t piece : {size_t{7919}, size_t{65536}, size_t{3} << 20, page.html.size()}) {
    EXPECT_EQ(linesOf(page, {}, piece), page.urls) << "pieces of " << piece;
    EXPECT_EQ(linesOf(page, {.json = true}, piece), page.jsons) << "pieces of " << piece;
  }
  EXPECT_EQ(linesOf(page, {.sameHost = true}, 65536), page.sameHost);
}

TEST(LinkPipeline, LinesAreThoseOfTheWriterInTheirOrder) {
  url::Url pageUrl = *url::parse(kPage);
  url::Url otherBase = *url::parse("https://x.test/a/b/");
  std::vector<std::string> hrefs, texts;
  for (size_t i = 0; i < 50'000; ++i) {
    hrefs.push_back(i % 7 == 0 ? "http://[bad" + std::to_string(i) : "../" + std::to_string(i) + "#f");
    texts.push_back(std::string(i % 13, 't') + "\"" + std::to_string(i));
  }
  for (bool json : {false, true}) {
    std::vector<std::string> expected, got;
    LinkWriter writer({.json = json}, kPage, &pageUrl,
                      [&](std::string_view line) { expected.emplace_back(line); });
    {
      LinkPipeline pipeline(
          {.json = json}, kPage, &pageUrl, std::nullopt,
          [&](std::string_view line) { got.emplace_back(line); }, 3);
      for (size_t i = 0; i < hrefs.size(); ++i) {
        Link link{i % 5 == 0 ? LinkTag::area : LinkTag::a, hrefs[i], texts[i], i % 3 ? &pageUrl : &otherBase};
        writer.link(link);
        pipeline.link(link);
        if (i % 9999 == 0) pipeline.flush();
      }
      pipeline.drain();
      // Drained: nothing more comes, also at the end.
      size_t written = got.size();
      pipeline.drain();
      EXPECT_EQ(got.size(), written);
    }
    // Compared after the pipeline is destroyed, so a line written by its destructor would show up
    // here too.
    EXPECT_EQ(got, expected);

    // Given a writer of many lines at once, the same lines come in blocks.
    std::string blocks;
    {
      LinkPipeline pipeline(
          {.json = json}, kPage, &pageUrl, std::nullopt, [&](std::string_view) { ADD_FAILURE(); }, 2,
          [&](std::string_view lines) { blocks += lines; });
      for (size_t i = 0; i < hrefs.size(); ++i)
        pipeline.link(
            Link{i % 5 == 0 ? LinkTag::area : LinkTag::a, hrefs[i], texts[i], i % 3 ? &pageUrl : &otherBase});
      pipeline.drain();
    }
    std::string joined;
    for (const std::string& line : expected)
      joined += line + "\n";
    // Only the joined text is compared, not where one block ends; the last line carries its line
    // break as well.
    EXPECT_EQ(blocks, joined);
  }
}

TEST(LinkPipeline, AnUnfinishedPageKeepsTheLinksRead) {
  // With baseAt equal to count there is no base element. Link 99999 is an `a` left open at the end
  // of the page, and its line is expected all the same.
  BigPage page = makePage(100'000, 100'000);
  std::vector<std::string> lines;
  {
    PageLinks links(kPage, "text/html", {}, [&](std::string_view line) { lines.emplace_back(line); });
    links.feed(page.html);
    // The download fails here: the page is not finished, its links are written.
    links.writeReadLinks();
  }
  EXPECT_EQ(lines, page.urls);
}

}  // namespace
}  // namespace scrap::links
