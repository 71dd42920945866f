// The program against nginx as a real peer: a static page over both
// families, a large page, a chunked page, a redirect chain within the budget
// and one beyond it (which fails), and a 404. nginx logs, per request, its
// connection and status, which shows what was asked, on how many
// connections, and what was sent.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/expected_report.hpp"
#include "support/nginx.hpp"
#include "support/process.hpp"
#include "support/sandbox.hpp"

namespace scrap::test {
namespace {

struct LoggedRequest {
  std::string connection;
  std::string status;
  std::string uri;
  std::string bytes;  // body bytes sent
};

class NginxDownload : public testing::Test {
 protected:
  void SetUp() override {
    site_.write("index.html",
                "<html><body><div><a href=\"/one\" class=\"x\">one</a><p>text</p></div></body></html>\n");
    std::string big;
    for (int i = 0; big.size() < (3 << 20); ++i)
      big += "<div><a href=\"/page" + std::to_string(i) + "\">link " + std::to_string(i) + "</a></div>\n";
    bigSize_ = big.size();
    site_.write("big.html", big);
    site_.write("chunked/page.html", "<div><a href=\"c\">chunked</a></div>\n");
    std::string redirects;
    for (int i = 1; i <= 5; ++i)
      redirects += redirectLocation("/r" + std::to_string(i), i % 2 ? 302 : 301,
                                    i == 5 ? "/index.html" : "/r" + std::to_string(i + 1));
    for (int i = 1; i <= 6; ++i)
      redirects += redirectLocation("/s" + std::to_string(i), 307, "/s" + std::to_string(i + 1));
    serverConfig_ = "    access_log " + logs_.path() + "/requests.log requests;\n" +
                    // Locations as sent, relative: the program resolves them.
                    "    absolute_redirect off;\n" + redirects + chunkedLocation("/chunked/") +
                    // Compressed replies, for a request that accepts them.
                    "    gzip on;\n    gzip_min_length 1;\n";
    httpConfig_ = "  log_format requests '$connection $status $request_uri $body_bytes_sent';\n";
  }

  Nginx start(Loopback family = Loopback::ipv4) {
    return Nginx(
        {.root = site_.path(), .serverConfig = serverConfig_, .httpConfig = httpConfig_, .family = family});
  }

  // Forgets the requests logged so far.
  void clearRequests() const { std::ofstream(logs_.path() + "/requests.log", std::ios::trunc); }

  // The requests logged so far; nginx writes a line when a request ends.
  std::vector<LoggedRequest> requests() const {
    std::ifstream in(logs_.path() + "/requests.log");
    std::vector<LoggedRequest> out;
    for (LoggedRequest r; in >> r.connection >> r.status >> r.uri >> r.bytes;)
      out.push_back(r);
    return out;
  }

  std::string file(const std::string& path) const {
    std::ifstream in(site_.path() + path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static std::string url(const Nginx& nginx, const std::string& path) {
    std::string host = nginx.host().find(':') == std::string::npos ? nginx.host() : "[" + nginx.host() + "]";
    return "http://" + host + ":" + std::to_string(nginx.port()) + path;
  }

  TempDir site_;
  TempDir logs_;
  size_t bigSize_ = 0;
  std::string serverConfig_;
  std::string httpConfig_;
};

std::string prompt(const std::string& url) {
  return "URL:\ngiven url is: " + url + "\n";
}

// A run that printed the prompt and the echo, then failed with `report`
// ("message [Kind]") as its last line.
void expectFailedRun(const ProcessResult& r, const std::string& url, const std::string& report) {
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, prompt(url));
  EXPECT_TRUE(r.err.ends_with("\nError: unhandled exception: " + report + "\n")) << r.err;
}

// The run printed the report of `page`, as the reader and search make it
// in-process from the same text.
void expectSuccess(const ProcessResult& r, const std::string& url, const std::string& page) {
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, prompt(url) + expectedReport(page));
  EXPECT_EQ(r.err, "");
}

TEST_F(NginxDownload, PagesOverBothFamiliesLargeAndChunked) {
  for (Loopback family : {Loopback::ipv4, Loopback::ipv6}) {
    Nginx nginx = start(family);
    for (const char* path : {"/index.html", "/big.html", "/chunked/page.html"}) {
      SCOPED_TRACE(path);
      std::string u = url(nginx, path);
      expectSuccess(runScrap(u + "\n"), u, file(path));
    }
    nginx.stop();
  }
  std::vector<LoggedRequest> log = requests();
  ASSERT_EQ(log.size(), 6u);
  for (const LoggedRequest& r : log)
    EXPECT_EQ(r.status, "200") << r.uri;
  EXPECT_EQ(log[1].bytes, std::to_string(bigSize_));
}

// nginx compresses a page only for a request that accepts gzip: with
// --compressed it sends far fewer bytes, in chunks, and the report is the
// same.
TEST_F(NginxDownload, ACompressedPageIsAskedForOnlyWithTheOptionAndDecoded) {
  Nginx nginx = start();
  std::string u = url(nginx, "/big.html");
  expectSuccess(runProcess({scrapBinary(), u}, ""), u, file("/big.html"));
  expectSuccess(runProcess({scrapBinary(), "--compressed", u}, ""), u, file("/big.html"));
  nginx.stop();
  std::vector<LoggedRequest> log = requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].bytes, std::to_string(bigSize_));
  EXPECT_LT(std::stoul(log[1].bytes), bigSize_ / 4);
}

TEST_F(NginxDownload, ARedirectChainIsFollowedOnOneConnection) {
  Nginx nginx = start();
  std::string u = url(nginx, "/r1");
  expectSuccess(runScrap(u + "\n"), u, file("/index.html"));
  nginx.stop();
  std::vector<LoggedRequest> log = requests();
  ASSERT_EQ(log.size(), 6u);
  std::vector<std::string> uris;
  for (const LoggedRequest& r : log) {
    uris.push_back(r.uri + " " + r.status);
    EXPECT_EQ(r.connection, log[0].connection) << r.uri;
  }
  EXPECT_EQ(uris, (std::vector<std::string>{"/r1 302", "/r2 301", "/r3 302", "/r4 301", "/r5 302",
                                            "/index.html 200"}));
}

// Runs that end in a failure report once nginx has answered: past the
// redirect budget (the seventh place is never asked for), and a missing page.
TEST_F(NginxDownload, ASixthRedirectOrAMissingPageEndsTheRun) {
  struct {
    const char* path;
    const char* report;
    size_t requests;  // that nginx logged
    const char* lastUri;
    const char* lastStatus;
  } cases[] = {
      {"/s1", "too many redirects [ProtocolError]", 6, "/s6", "307"},
      {"/missing.html", "404 Not Found [HttpRequestError]", 1, "/missing.html", "404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    {
      Nginx nginx = start();
      std::string u = url(nginx, c.path);
      expectFailedRun(runScrap(u + "\n"), u, c.report);
    }
    std::vector<LoggedRequest> log = requests();
    ASSERT_EQ(log.size(), c.requests);
    EXPECT_EQ(log.back().uri, c.lastUri);
    EXPECT_EQ(log.back().status, c.lastStatus);
    clearRequests();
  }
}

}  // namespace
}  // namespace scrap::test
