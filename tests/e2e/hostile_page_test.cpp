// Pages that stress the reader and the search, served to the real binary:
// nesting far past the call-depth limit, one element with 100,000
// attributes, a page of text of tens (or, on request, hundreds) of
// megabytes streamed by the server, a million links, a page of nothing but
// references, NUL bytes and invalid UTF-8. Each run must end as the reader and
// search make it in-process, byte for byte, or with the depth report. The
// program's peak memory and the run's wall time are recorded as test
// properties (bench/hostile_pages.sh gathers them); nothing here asserts them.
//
// SCRAP_HOSTILE_TEXT_MB sets the size of the text page (default 48).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/download_checks.hpp"
#include "support/expected_report.hpp"
#include "support/process.hpp"
#include "support/scripted_server.hpp"

namespace scrap::test {
namespace {

const std::string kDepthMessage =
    "Error: call depth limit reached in a debug build (2000 function calls). The limit is fixed when the "
    "program is built; rather than raising it, avoid recursion this deep.\n";

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i)
    out += piece;
  return out;
}

struct Served {
  ProcessResult result;
  std::string url;
};

// Serves one reply to the program and records what the run cost.
Served serve(const std::string& property, std::vector<Step> reply, size_t pageBytes) {
  reply.insert(reply.begin(), readHead());
  reply.push_back(closeConnection());
  ScriptedServer server(std::move(reply), {.stepTimeout = std::chrono::milliseconds(60000)});
  std::string url = origin(server) + "/" + property;
  auto start = std::chrono::steady_clock::now();
  ProcessResult r = runScrap(url + "\n", {}, 300000);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(server.finish());
  std::string failures = server.failures();
  if (failures.find("write failed") == std::string::npos) {
    EXPECT_EQ(failures, "");
  }
  testing::Test::RecordProperty(property + "_page_bytes", std::to_string(pageBytes));
  testing::Test::RecordProperty(property + "_output_bytes", std::to_string(r.out.size()));
  testing::Test::RecordProperty(property + "_peak_rss_kb", std::to_string(r.peakRssKb));
  testing::Test::RecordProperty(property + "_seconds", std::to_string(seconds));
  return {std::move(r), std::move(url)};
}

Served servePage(const std::string& property, const std::string& page) {
  return serve(property, {sendBytes(reply("200 OK", "", page))}, page.size());
}

enum class Links { found, none };

// The run printed the report the reader and search make of `page` in-process,
// which finds links in it, or none.
void expectReportOf(const Served& s, const std::string& page, Links links = Links::found) {
  EXPECT_EQ(s.result.exitCode, 0) << s.result.err.substr(0, 2000);
  EXPECT_EQ(s.result.err, "");
  expectSameBytes(s.result.out, prompt(s.url) + expectedReport(page));
  EXPECT_EQ(s.result.out.find("\nfound key [href] in : ") != std::string::npos, links == Links::found);
}

TEST(HostilePages, NestingPastTheDepthLimitEndsWithTheDepthReport) {
  for (const char* open : {"<div>", "<b>", "<a href=x>", "<span class=s>"}) {
    SCOPED_TRACE(open);
    Served s = servePage("nesting", repeat(open, 10000));
    EXPECT_EQ(s.result.exitCode, 1);
    // Nothing but what was printed before the parse.
    EXPECT_EQ(s.result.out, prompt(s.url));
    const std::string& err = s.result.err;
    EXPECT_EQ(err.rfind("Traceback (most recent call last)\nmain.cpp(", 0), 0u) << err.substr(0, 500);
    EXPECT_NE(err.find(" parseHtml\n"), std::string::npos);
    EXPECT_NE(err.find("\n(1874 calls omitted) ...\n"), std::string::npos);
    EXPECT_TRUE(err.ends_with(kDepthMessage)) << err.substr(err.size() > 500 ? err.size() - 500 : 0);
  }
}

TEST(HostilePages, NestingWithinTheLimitIsSearchedAtEveryLevel) {
  // 900 nested contexts: the link at the bottom is found once in each.
  std::string page = repeat("<div>", 900) + "<a href=\"/bottom\">a bottom</a>" + repeat("</div>", 900);
  expectReportOf(servePage("nesting_900", page), page);
  // Elements whose start tag closes the open one do not nest.
  page = "<body><div><ul>" + repeat("<li><a href=\"/li\">item</a>", 10000) + "</ul></div></body>";
  expectReportOf(servePage("implied_ends", page), page);
}

TEST(HostilePages, OneElementWithAHundredThousandAttributes) {
  std::string attributes;
  for (int i = 0; i < 100000; ++i)
    attributes += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  // In a body: the page's root is no context of the search, its descendants are.
  std::string page = "<body><div><a href=\"/many\"" + attributes + ">many a</a></div></body>";
  expectReportOf(servePage("attributes_100k", page), page);
  // The same name a hundred thousand times.
  page = "<body><div><a" + repeat(" href=\"/same\"", 100000) + ">same</a></div></body>";
  expectReportOf(servePage("same_attribute_100k", page), page);
}

TEST(HostilePages, APageOfTextStreamedByTheServer) {
  const char* mb = std::getenv("SCRAP_HOSTILE_TEXT_MB");
  size_t blocks = (mb ? std::strtoull(mb, nullptr, 10) : 48) * 16;  // of 64 KiB
  // Plain prose is taken as a view of the page; prose with the odd
  // reference is decoded into a copy.
  struct {
    const char* property;
    std::string line;
  } texts[] = {
      {"text_plain", "Plain words run on and on across the page and never end in a tag at all.\n"},
      {"text_references", "Words run on &amp; on across the page, &lt;never&gt; ending in a tag at all.\n"},
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text.property);
    std::string block = repeat(text.line, 65536 / text.line.size());
    block.resize(65536, '.');
    const std::string open = "<div>", close = "</div>";
    size_t total = open.size() + blocks * block.size() + close.size();
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n";
    Served s =
        serve(text.property, {sendBytes(head + open), sendGenerated([&](size_t written) -> std::string {
                                if (written < blocks * block.size()) return block;
                                return written == blocks * block.size() ? close : "";
                              })},
              total);
    // A div holding only text: no context inside the root, so only the
    // lines of the descriptors.
    expectReportOf(s, "<div>text</div>", Links::none);
  }
}

TEST(HostilePages, AMillionLinks) {
  std::string page = "<div>\n";
  for (int i = 0; i < 1000000; ++i)
    page += "<a href=\"/" + std::to_string(i) + "\">link " + std::to_string(i) + "</a>\n";
  page += "</div>\n";
  expectReportOf(servePage("links_1m", page), page);
}

TEST(HostilePages, ReferencesOnly) {
  const std::string refs =
      "&amp;&lt;&gt;&quot;&apos;&nbsp;&copy;&#65;&#x42;&#X43;&#0;&#xD800;&#x110000;&#99999999999;&#;&#x;"
      "&notanentity;&amp&lt;&;&&#128512;&NotEqualTilde;&CounterClockwiseContourIntegral;";
  // A page of nothing else is one text node, which holds no elements.
  std::string page = repeat(refs, 20000);
  expectReportOf(servePage("references_only", page), page, Links::none);
  // The same inside an attribute and a link text, which the report prints.
  page = "<body><div><a href=\"" + repeat(refs, 500) + "\" title=" + refs + ">" + repeat(refs, 500) +
         "</a></div></body>";
  expectReportOf(servePage("references_in_a_link", page), page);
}

TEST(HostilePages, NulBytesAndInvalidUtf8) {
  // A NUL byte in the page ends what the reader reads of it: the link after
  // it is never seen. NULs made by references are text like any other.
  const std::string nul(1, '\0');
  std::string page = "<body><div><a href=\"/before&#0;nul\" t&#0;=\"&#0;\">&#0;a&#0;</a></div>" + nul +
                     "<div><a href=\"/after\">after</a></div></body>" + repeat(nul, 1 << 20);
  Served s = servePage("nul_bytes", page);
  expectReportOf(s, page);
  EXPECT_NE(s.result.out.find("/before" + nul + "nul"), std::string::npos);
  EXPECT_EQ(s.result.out.find("/after"), std::string::npos);

  std::string broken =
      "<div><a href=\"\xff\xfe\" \xc3\x28=\"\xa0\xa1\">a \xc3\x28 \xe2\x28\xa1 \xf0\x28\x8c\xbc "
      "\xf8\xa1\xa1\xa1\xa1"
      " \xed\xa0\x80 \xef\xbf\xbf</a>&#xD800;&#x110000;&#x80;<\xe2\x82 href=x>t</\xe2\x82></div>";
  page = repeat(broken, 200);
  std::string high;
  for (int i = 0; i < (1 << 20); ++i)
    high += static_cast<char>(0x80 + (i * 37) % 128);
  page += "<div>" + high + "<a href=\"/after\">after a</a></div>";
  expectReportOf(servePage("invalid_utf8", page), page);
}

}  // namespace
}  // namespace scrap::test
