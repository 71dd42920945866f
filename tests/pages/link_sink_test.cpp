// A page's body read for its links as it arrives: over every framing and
// every way the reads can cut the response, the lines are those of the
// whole body read at once, and the body is never kept in the response.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "fakes/fake_stream.hpp"
#include "http/client.hpp"
#include "http/response.hpp"
#include "http/uri.hpp"
#include "links/page_links.hpp"
#include "pages/link_sink.hpp"
#include "pages/ordered_output.hpp"

namespace scrap::pages {
namespace {

using test::FakeStream;

// References, a multi-byte character and a base, so that a cut inside any of
// them would show.
const std::string kPage =
    "<!doctype html><base href=\"/docs/\"><p>caf\xC3\xA9 "
    "<a href=\"a.html?x=1&amp;y=2\">first <b>one</b></a>"
    "<a href='b\xC3\xA9.html' title=x>second&nbsp;</a><!-- <a href=no> -->"
    "<area href=\"/map\" alt=\"Map\"><a href=\"http://other.example/\">third";

const std::string kPageUrl = "http://site.example/index.html";

// Everything written to a descriptor of its own, read back.
class Captured {
 public:
  Captured() : fd_(memfd_create("out", 0)) {}
  ~Captured() { ::close(fd_); }
  int fd() const { return fd_; }
  std::string text() const {
    std::string all;
    char buffer[4096];
    for (off_t at = 0;;) {
      ssize_t n = pread(fd_, buffer, sizeof buffer, at);
      if (n <= 0) return all;
      all.append(buffer, static_cast<size_t>(n));
      at += n;
    }
  }

 private:
  int fd_;
};

std::string wholePageLines(bool json) {
  std::string lines;
  links::PageLinks page(kPageUrl, "text/html", {.json = json}, [&](std::string_view line) {
    lines += line;
    lines += '\n';
  });
  page.feed(kPage);
  page.finish();
  return lines;
}

struct Read {
  std::string lines;
  size_t kept = 0;  // body bytes left in the response
};

Read readThroughSink(const std::string& reply, std::vector<size_t> cuts, bool json) {
  Captured out, err;
  OrderedOutput output(out.fd(), err.fd(), 1 << 20);
  std::atomic<int64_t> received{0};
  LinkSink sink({.json = json}, output, 0, received);
  Socket socket = test::fakeSocket(std::make_unique<FakeStream>(reply, std::move(cuts)));
  Progress progress;
  ResponseReader reader(*socket, -1, progress);
  Uri url = parseUri(kPageUrl);
  reader.streamBodyTo(&sink, &url);
  Response response = reader.read(true);
  sink.finish();
  output.finish(0, sink.takeLines(), {});
  return {out.text(), response.bodyStream.size()};
}

std::string chunked(const std::string& body) {
  std::string text;
  for (size_t at = 0; at < body.size(); at += 37) {
    std::string piece = body.substr(at, 37);
    char size[16];
    snprintf(size, sizeof size, "%zx", piece.size());
    text += std::string(size) + "\r\n" + piece + "\r\n";
  }
  return text + "0\r\n\r\n";
}

TEST(LinkSink, EverySplitOfEveryFramingGivesTheLinksOfTheWholeBody) {
  struct Framing {
    const char* name;
    std::string reply;
  };
  const Framing framings[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kPage.size()) + "\r\n\r\n" + kPage},
      {"chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(kPage)},
      {"to the end", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + kPage},
  };
  for (bool json : {false, true}) {
    const std::string expected = wholePageLines(json);
    ASSERT_NE(expected.find("http://site.example/docs/b%C3%A9.html"), std::string::npos) << expected;
    for (const Framing& framing : framings) {
      for (size_t cut = 0; cut <= framing.reply.size(); ++cut) {
        SCOPED_TRACE(std::string(framing.name) + " cut at " + std::to_string(cut) + (json ? " json" : ""));
        Read read = readThroughSink(framing.reply, {cut}, json);
        ASSERT_EQ(read.lines, expected);
        ASSERT_EQ(read.kept, 0u);
      }
      std::vector<size_t> bytewise;
      for (size_t at = 1; at < framing.reply.size(); ++at)
        bytewise.push_back(at);
      EXPECT_EQ(readThroughSink(framing.reply, bytewise, json).lines, expected) << framing.name;
    }
  }
}

TEST(LinkSink, RedirectsAndErrorPagesAreNotReadForLinks) {
  const std::string body = "<a href=\"/x\">x</a>";
  const std::string replies[] = {
      "HTTP/1.1 302 Found\r\nLocation: /y\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
          body,
      "HTTP/1.1 404 Not Found\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
  };
  for (const std::string& reply : replies) {
    SCOPED_TRACE(reply);
    Read read = readThroughSink(reply, {}, false);
    EXPECT_EQ(read.lines, "");
    EXPECT_EQ(read.kept, body.size());
  }
  // A redirect that names no place to go is the page.
  Read page = readThroughSink(
      "HTTP/1.1 302 Found\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body, {}, false);
  EXPECT_EQ(page.lines, "http://site.example/x\n");
}

}  // namespace
}  // namespace scrap::pages
