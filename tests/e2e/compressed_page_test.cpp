// Compressed pages on the real binary: the one header --compressed adds to
// the request (and only it), a gzip or deflate page decoded with or without
// it, and the codings that end the run, named in its report.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/compress.hpp"
#include "support/download_checks.hpp"
#include "support/process.hpp"
#include "support/scripted_server.hpp"

namespace scrap::test {
namespace {

// The 2000 blanks shrink to almost nothing when compressed, so the decoded page is far longer than
// the bytes received.
const std::string kPage =
    "<body><div><a href=\"/found\">found</a></div>" + std::string(2000, ' ') + "</body>";

// Only labels the body and sends it as given, so the label and the bytes may disagree, as in the
// "br" and "not gzip" cases.
std::string codedReply(std::string_view coding, std::string_view body) {
  return reply("200 OK", "Content-Encoding: " + std::string(coding) + "\r\n", body);
}

TEST(CompressedPage, TheOptionAsksForItAndAnyCompressedPageIsDecoded) {
  const std::string gzip = compress(kPage, Wrapper::gzip);
  struct {
    const char* name;
    bool option;
    std::string reply;
  } cases[] = {
      {"gzip, asked for", true, codedReply("gzip", gzip)},
      {"deflate, asked for", true, codedReply("deflate", compress(kPage, Wrapper::zlib))},
      {"raw deflate, chunked", true,
       "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nTransfer-Encoding: chunked\r\n\r\n" +
           [] {
             // The label "deflate" covers both this bare stream and the zlib-wrapped one of the
             // case above, so only the bytes tell them apart.
             std::string raw = compress(kPage, Wrapper::raw);
             char size[32];
             // A chunk size is written in hexadecimal: 100 bytes would give "64\r\n".
             snprintf(size, sizeof size, "%zx\r\n", raw.size());
             return size + raw + "\r\n0\r\n\r\n";
           }()},
      {"gzip, not asked for", false, codedReply("x-gzip", gzip)},
      {"not compressed, asked for", true, reply("200 OK", "", kPage)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({readHead(), sendBytes(c.reply), closeConnection()});
    std::string url = origin(server) + "/page";
    std::vector<std::string> argv = {scrapBinary()};
    if (c.option) argv.push_back("--compressed");
    argv.push_back(url);
    expectRun(runProcess(argv, ""), url, "", kPage);
    ASSERT_TRUE(server.finish());
    EXPECT_EQ(server.failures(), "");
    // The head is the program's own, with one line more when asked.
    std::string head = getHead("/page", hostOf(server));
    // The head ends with a blank line, so two bytes from the end is just before that line's CRLF,
    // and the new line becomes the last header.
    if (c.option) head.insert(head.size() - 2, "accept-encoding: gzip, deflate\r\n");
    EXPECT_EQ(server.requests(0), std::vector<std::string>{head});
  }
}

// Codings are listed in the order they were applied and undone from the last, so "gzip, zstd"
// fails on zstd before gzip is tried.
TEST(CompressedPage, CodingsThatCannotBeUndoneEndTheRun) {
  const std::string gzip = compress(kPage, Wrapper::gzip);
  struct {
    const char* name;
    std::string reply;
    // As "message [Kind]", or "" when the run succeeds and page is what it reads.
    std::string error;
    std::string page = "";
  } cases[] = {
      {"br", codedReply("br", kPage), "unsupported content coding: br [ProtocolError]"},
      {"zstd after gzip", codedReply("gzip, zstd", gzip), "unsupported content coding: zstd [ProtocolError]"},
      {"gzip cut short", codedReply("gzip", gzip.substr(0, gzip.size() / 2)),
       "truncated gzip body [ProtocolError]"},
      {"not gzip", codedReply("gzip", kPage), "corrupt gzip body: incorrect header check [ProtocolError]"},
      // Only the page is decoded: a redirect's body is nobody's page.
      {"a redirect with a body in br",
       reply("302 Found", "Location: /next\r\nContent-Encoding: br\r\n", "moved") +
           reply("200 OK", "", kPage),
       "", kPage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second readHead() serves the redirect case, whose two responses go out in one send: the
    // redirect's body must be consumed exactly for the next head to be found. The other cases end
    // after one request, so failures() is not compared here.
    ScriptedServer server({readHead(), sendBytes(c.reply), readHead(), closeConnection()});
    std::string url = origin(server) + "/page";
    expectRun(runProcess({scrapBinary(), url}, ""), url, c.error, c.page);
    ASSERT_TRUE(server.finish());
  }
}

}  // namespace
}  // namespace scrap::test
