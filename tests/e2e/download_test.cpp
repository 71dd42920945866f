// The download, run on the real binary against scripted servers on loopback:
// the exact request bytes, every framing and failure of a response at every
// read boundary, redirects with their targets, budget and connection reuse,
// refused connections, names (in a private hosts file), URLs it refuses, and
// a failed TLS set-up. Each case is a script, a URL and the expected report.
#include <netdb.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/download_checks.hpp"
#include "support/process.hpp"
#include "support/sandbox.hpp"
#include "support/scripted_server.hpp"

namespace scrap::test {
namespace {

struct ReplyCase {
  const char* name;
  std::string reply;
  std::string error;      // "message [Kind]", or "" when the download succeeds
  std::string page = "";  // the body the program reads when it succeeds
  bool reset = false;     // the server resets the connection after the reply instead of closing it
};

std::vector<ReplyCase> replyCases() {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const std::string chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
  // In a body: the root of a page is no context of the search, its descendants are.
  auto page = [](const char* href) {
    return "<body><div><a href=\"" + std::string(href) + "\">link</a></div></body>";
  };
  return {
      {"content length", reply("200 OK", "", page("/cl")), "", page("/cl")},
      {"chunked",
       chunked + "6\r\n<body>\r\na\r\n<div><a "
                 "hr\r\n17;x=y\r\nef=\"/ch\">link</a></div>\r\n7\r\n</body>\r\n0\r\n\r\n",
       "", page("/ch")},
      {"to the end, 1.0", "HTTP/1.0 200 OK\r\n\r\n" + page("/10"), "", page("/10")},
      {"to the end, 1.1", ok + "\r\n" + page("/11"), "", page("/11")},
      // No length and no chunks: the body runs to the end, whatever Connection says.
      {"to the end, keep-alive", ok + "Connection: keep-alive\r\n\r\n" + page("/ka"), "", page("/ka")},
      // A reset cuts a body that runs to the end: the end never came.
      {"to a reset", ok + "\r\n" + page("/rst"), std::string(strerror(ECONNRESET)) + " [OSError]", "", true},
      {"no content", "HTTP/1.1 204 No Content\r\n\r\n", ""},
      // Neither has a body, whatever its headers announce.
      {"no content, with a length", "HTTP/1.1 204 No Content\r\nContent-Length: 35\r\n\r\n", ""},
      {"not modified, with a length", "HTTP/1.1 304 Not Modified\r\nContent-Length: 35\r\n\r\n", ""},
      {"not found", reply("404 Not Found", "", "<h1>404</h1>"), "404 Not Found [HttpRequestError]"},
      {"forbidden, closing", reply("403 Forbidden", "Connection: close\r\n"),
       "403 Forbidden [HttpRequestError]"},
      {"server error", reply("500 Internal Server Error"), "500 Internal Server Error [HttpRequestError]"},
      {"unavailable, chunked",
       "HTTP/1.1 503 Service Unavailable\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "503 Service Unavailable [HttpRequestError]"},
      {"nothing", "", "Connection was closed before full request has been made [ProtocolError]"},
      {"closed mid-head", ok + "Content-Len",
       "Connection was closed before full request has been made [ProtocolError]"},
      {"reset mid-head", ok + "Content-Len",
       "Connection was closed before full request has been made [ProtocolError]", "", true},
      {"closed before the body", ok + "Content-Length: 10\r\n\r\n",
       "Got disconnected while trying to read body. [ProtocolError]"},
      {"closed mid-body", ok + "Content-Length: 10\r\n\r\nabcd",
       "Received length doesn't match expected length. Wanted 10 got: 4 [ProtocolError]"},
      {"reset mid-body", ok + "Content-Length: 10\r\n\r\nabcd",
       "Received length doesn't match expected length. Wanted 10 got: 4 [ProtocolError]", "", true},
      {"closed mid-chunk", chunked + "5\r\nhel", "Server terminated connection prematurely [ProtocolError]"},
      {"closed at a chunk size", chunked + "5\r\nhello\r\n",
       "Server terminated connection prematurely [ProtocolError]"},
      {"bad chunk size", chunked + "zz\r\n", "Invalid chunk size: zz [ProtocolError]"},
      {"not HTTP", "ICY 200 OK\r\n\r\n", "invalid http version, `ICY 200 OK` [ProtocolError]"},
      {"HTTP/2", "HTTP/2 200\r\n\r\n", "unsupported http version [ProtocolError]"},
      {"bad header", ok + "no colon here\r\n\r\n", "invalid headers [ProtocolError]"},
      {"status too short", "HTTP/1.1 20\r\nContent-Length: 0\r\n\r\n",
       "invalid status code: 20 [ProtocolError]"},
      {"status out of range", "HTTP/1.1 700 Odd\r\n\r\n", "invalid status code: 700 Odd [ProtocolError]"},
      {"status not numeric", "HTTP/1.1 abc\r\n\r\n", "invalid integer: abc [ValueError]"},
      // Three digits from 100, nothing else that reads as a number.
      {"status with a sign", "HTTP/1.1 +20 OK\r\n\r\n" + page("/s"),
       "invalid status code: +20 OK [ProtocolError]"},
      {"status with a separator", "HTTP/1.1 2_0 OK\r\n\r\n" + page("/s"),
       "invalid status code: 2_0 OK [ProtocolError]"},
      {"status below 100", "HTTP/1.1 099 OK\r\n\r\n" + page("/s"),
       "invalid status code: 099 OK [ProtocolError]"},
      {"HTTP/1.10", "HTTP/1.10 200 OK\r\n\r\n" + page("/s"),
       "unsupported http version: HTTP/1.10 [ProtocolError]"},
      {"bad length", ok + "Content-Length: 12x\r\n\r\n", "invalid integer: 12x [ValueError]"},
  };
}

class DownloadReplies : public testing::TestWithParam<Delivery> {};

TEST_P(DownloadReplies, EveryReplyEndsTheRunAsItShould) {
  uint32_t seed = 7;
  for (const ReplyCase& c : replyCases()) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(
        {readHead(), sendAs(GetParam(), c.reply, seed++), c.reset ? resetConnection() : closeConnection()});
    std::string url = origin(server) + "/page";
    expectRun(runScrap(url + "\n"), url, c.error, c.page);
    ASSERT_TRUE(server.finish());
    // A run that fails on the head may be gone before a slow reply is all written.
    if (c.error.empty() || server.failures().find("write failed") == std::string::npos) {
      EXPECT_EQ(server.failures(), "");
    }
    EXPECT_EQ(server.requests(0), std::vector<std::string>{getHead("/page", hostOf(server))});
  }
}

INSTANTIATE_TEST_SUITE_P(Deliveries, DownloadReplies, testing::ValuesIn(kAllDeliveries),
                         [](const testing::TestParamInfo<Delivery>& delivery) {
                           return toString(delivery.param);
                         });

TEST(Download, RequestBytesForEachFormOfURL) {
  using namespace std::string_literals;
  struct {
    std::string before;  // the URL up to the host
    std::string after;   // the URL after the port
    std::string target;  // the request target sent
  } cases[] = {
      {"http://", "/a/b?x=1#top", "/a/b?x=1"},
      {"http://", "", "/"},
      {"http://user:secret@", "/private", "/private"},  // no credentials are sent
      {"HTTP://", "/upper", "/upper"},
      {"Http://", "/mixed", "/mixed"},
      // Blanks, control bytes and DEL are encoded; "%" and the other ASCII go as typed.
      {"http://", "/p%20q r?a b", "/p%20q%20r?a%20b"},
      {"http://", "/tab\there/nul\0/del\x7f?%zz"s, "/tab%09here/nul%00/del%7F?%zz"},
      // The request line is ASCII: UTF-8 and stray high bytes are encoded too.
      {"http://", "/caf\xc3\xa9?q=\xe2\x82\xac&b=\xff", "/caf%C3%A9?q=%E2%82%AC&b=%FF"},
  };
  for (Loopback family : {Loopback::ipv4, Loopback::ipv6}) {
    for (const auto& c : cases) {
      ScriptedServer server({readHead(), sendBytes(reply("200 OK")), closeConnection()}, {.family = family});
      std::string url = c.before + hostOf(server) + c.after;
      SCOPED_TRACE(url);
      expectRun(runScrap(url + "\n"), url, "");
      ASSERT_TRUE(server.finish());
      // An IPv6 literal keeps its brackets on the Host line.
      EXPECT_EQ(server.requests(0), std::vector<std::string>{getHead(c.target, hostOf(server))});
    }
  }
}

// Some address of 127/8 that nothing else in the test run uses, so that its
// port 80 is free.
std::string spareLoopbackAddress() {
  std::random_device random;
  return "127." + std::to_string(1 + random() % 250) + "." + std::to_string(random() % 256) + "." +
         std::to_string(1 + random() % 250);
}

TEST(Download, TheDefaultPortHasNoPortOnTheHostLineAndAnExplicitOneIsAnotherTriple) {
  std::string address = spareLoopbackAddress();
  std::optional<ScriptedServer> server;
  try {
    server.emplace(
        std::vector<Step>{readHead(),
                          sendBytes(reply("302 Found", "Location: http://" + address + ":80/x\r\n")),
                          acceptNext(), readHead(), sendBytes(reply("200 OK")), closeConnection()},
        ScriptedServer::Options{.address = address, .port = 80});
  } catch (const std::exception& e) {
    GTEST_SKIP() << "cannot listen on port 80: " << e.what();
  }
  std::string url = "http://" + address;
  expectRun(runScrap(url + "\n"), url, "");
  ASSERT_TRUE(server->finish());
  EXPECT_EQ(server->failures(), "");
  EXPECT_EQ(server->requests(), (std::vector<std::vector<std::string>>{{getHead("/", address)},
                                                                       {getHead("/x", address + ":80")}}));
}

TEST(Redirects, TargetsResolveAgainstTheCurrentURLOnOneConnection) {
  // Every framing of a redirect's body, then the next request on the same
  // connection: a body read too short or too long would spoil the next head.
  ScriptedServer server({
      readHead(),
      sendBytewise("HTTP/1.1 302 Found\r\nLocation: next\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "4\r\nmove\r\n0\r\n\r\n"),
      readHead(),
      sendSplit(reply("301 Moved Permanently", "Location: ../up?x=1\r\n", "<a href=up>moved</a>"),
                {3, 20, 41}),
      readHead(),
      sendBytes(reply("303 See Other", "location: ?a=1\r\n")),
      readHead(),
      sendBytes(reply("307 Temporary Redirect", "Location: /abs/./b/../c#frag\r\n")),
      readHead(),
      sendBytes(reply("308 Permanent Redirect", "Location: #only-a-fragment\r\n")),
      readHead(),
      sendBytes(reply("200 OK", "", "<body><div><a href=\"/landed\">landed</a></div></body>")),
      closeConnection(),
  });
  std::string url = origin(server) + "/dir/page";
  expectRun(runScrap(url + "\n"), url, "", "<body><div><a href=\"/landed\">landed</a></div></body>");
  ASSERT_TRUE(server.finish());
  EXPECT_EQ(server.failures(), "");
  std::string host = hostOf(server);
  EXPECT_EQ(server.requests(),
            (std::vector<std::vector<std::string>>{{getHead("/dir/page", host), getHead("/dir/next", host),
                                                    getHead("/up?x=1", host), getHead("/up?a=1", host),
                                                    getHead("/abs/c", host), getHead("/abs/c", host)}}));
}

std::string hopPage(int i) {
  return "<body><div><a href=\"/hop" + std::to_string(i) + "\">hop</a></div></body>";
}

TEST(Redirects, TheFifthIsTheLastFollowedAndASixthRedirectFails) {
  std::vector<Step> script;
  for (int i = 1; i <= 6; ++i) {
    script.push_back(readHead());
    script.push_back(
        sendBytes(reply("302 Found", "Location: /hop" + std::to_string(i) + "\r\n", hopPage(i))));
  }
  script.push_back(closeConnection());
  ScriptedServer server(std::move(script));
  std::string url = origin(server) + "/hop0";
  // The sixth response is a redirect still: past the budget, not a page.
  expectRun(runScrap(url + "\n"), url, "too many redirects [ProtocolError]");
  ASSERT_TRUE(server.finish());
  EXPECT_EQ(server.failures(), "");
  ASSERT_EQ(server.connections(), 1u);
  std::vector<std::string> sent = server.requests(0);
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[5], getHead("/hop5", hostOf(server)));
}

TEST(Redirects, AnotherPortOrHostOpensANewConnectionAndKeepsTheScheme) {
  const std::string page = "<body><div><a href=\"/v6\">six</a></div></body>";
  ScriptedServer v6({readHead(), sendBytes(reply("200 OK", "", page)), closeConnection()},
                    {.family = Loopback::ipv6});
  ScriptedServer other({readHead(), sendBytes(reply("302 Found", "Location: " + origin(v6) + "/v6\r\n"))});
  std::string otherAuthority = hostOf(other);
  ScriptedServer start({
      readHead(),
      sendBytes(reply("302 Found", "Location: //" + otherAuthority + "/net-path\r\n")),
  });
  std::string url = origin(start) + "/";
  expectRun(runScrap(url + "\n"), url, "", page);
  for (ScriptedServer* s : {&start, &other, &v6}) {
    ASSERT_TRUE(s->finish());
    EXPECT_EQ(s->failures(), "");
  }
  EXPECT_EQ(start.requests(0), std::vector<std::string>{getHead("/", hostOf(start))});
  EXPECT_EQ(other.requests(0), std::vector<std::string>{getHead("/net-path", otherAuthority)});
  EXPECT_EQ(v6.requests(0), std::vector<std::string>{getHead("/v6", hostOf(v6))});
}

TEST(Redirects, TheSamePortWrittenAnotherWayIsAnotherConnection) {
  // Connections are kept per port text: ":0<port>" is a new one, to the same server.
  uint16_t port = unusedPort(Loopback::ipv4);
  std::string padded = "127.0.0.1:0" + std::to_string(port);
  ScriptedServer server({readHead(), sendBytes(reply("301 Moved", "Location: /same\r\n")), readHead(),
                         sendBytes(reply("307 Again", "Location: http://" + padded + "/new\r\n")),
                         acceptNext(), readHead(), sendBytes(reply("200 OK")), closeConnection()},
                        {.port = port});
  std::string url = origin(server) + "/";
  expectRun(runScrap(url + "\n"), url, "");
  ASSERT_TRUE(server.finish());
  EXPECT_EQ(server.failures(), "");
  std::string host = hostOf(server);
  EXPECT_EQ(server.requests(), (std::vector<std::vector<std::string>>{
                                   {getHead("/", host), getHead("/same", host)}, {getHead("/new", padded)}}));
}

TEST(Redirects, ARedirectWithoutLocationFails) {
  for (const char* location : {"", "Location: \r\n"}) {
    ScriptedServer server({readHead(), sendBytes(reply("302 Found", location)), closeConnection()});
    std::string url = origin(server) + "/";
    expectRun(runScrap(url + "\n"), url, "location header expected [ProtocolError]");
    server.finish();
  }
}

TEST(Failures, RefusedConnectionsCarryTheSystemTextAndTheHostAndPort) {
  for (Loopback family : {Loopback::ipv4, Loopback::ipv6}) {
    std::string host = family == Loopback::ipv4 ? "127.0.0.1" : "[::1]";
    std::string port = std::to_string(unusedPort(family));
    std::string url = "http://" + host + ":" + port + "/";
    ProcessResult r = runScrap(url + "\n");
    expectRun(r, url,
              std::string(strerror(ECONNREFUSED)) + " (connecting to " + loopbackHost(family) + " port " +
                  port + ") [OSError]");
    // The frames from the flow down to the connect.
    for (const char* frame :
         {" main\n", " getContent\n", " request\n", " requestAux\n", " newConnection\n", " dial\nError: "})
      EXPECT_NE(r.err.find(frame), std::string::npos) << frame << r.err;
  }
}

TEST(Failures, URLsRefusedBeforeConnecting) {
  // A server at the low 16 bits of a port beyond 65535 must see no connection.
  ScriptedServer server({}, {.stepTimeout = std::chrono::milliseconds(500)});
  std::string wrapped = std::to_string(server.port() + 65536);
  const std::string port = std::to_string(server.port());
  const std::string at = "127.0.0.1:" + port;
  const std::string onlyHttp = ": only http and https can be fetched [ValueError]";
  struct {
    std::string url, error;
  } cases[] = {
      {"", "No uri scheme supplied. [ValueError]"},
      {"127.0.0.1/page", "No uri scheme supplied. [ValueError]"},
      {"//127.0.0.1/page", "No uri scheme supplied. [ValueError]"},
      {"http://127.0.0.1:" + wrapped + "/", "invalid port: " + wrapped + " [ValueError]"},
      {"http://127.0.0.1:http/", "invalid integer: http [ValueError]"},
      // Schemes other than http and https, which would reach this server.
      {"ftp://" + at + "/x", "unsupported URL scheme \"ftp\" in ftp://" + at + "/x" + onlyHttp},
      {"gopher://" + at + "/", "unsupported URL scheme \"gopher\" in gopher://" + at + "/" + onlyHttp},
      {"localhost:" + port + "/x",
       "unsupported URL scheme \"localhost\" in localhost:" + port + "/x" + onlyHttp},
      {"mailto:me@example.org", "unsupported URL scheme \"mailto\" in mailto:me@example.org" + onlyHttp},
      {"http:" + at + "/x", "no host name in http:" + at + "/x [ValueError]"},
      {"https:///x", "no host name in https:///x [ValueError]"},
      // The report keeps to one line whatever the URL holds.
      {"ftp://h/\x1b[31mred", "unsupported URL scheme \"ftp\" in ftp://h/\\x1B[31mred" + onlyHttp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    expectRun(runScrap(c.url + "\n"), c.url, c.error);
  }
  // A carriage return inside the line is kept by the read, and no request
  // line may carry it.
  std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/a\rb";
  ProcessResult r = runScrap(url + "\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, prompt(url));
  EXPECT_TRUE(r.err.ends_with(" url shouldn't contain any newline characters [AssertionDefect]\n")) << r.err;
  server.finish();
  EXPECT_EQ(server.connections(), 0u);
}

TEST(Failures, AFailedTlsSetUpIsReportedWithItsReRaise) {
  // Plain text where the handshake expects a TLS record.
  ScriptedServer server({sendBytes("HTTP/1.1 200 OK\r\n\r\n"), closeConnection()});
  std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
  ProcessResult r = runScrap(url + "\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, prompt(url));
  size_t reraised = r.err.find("\n[[reraised from:\n");
  ASSERT_NE(reraised, std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" newConnection\n]]\nError: unhandled exception: ", reraised), std::string::npos)
      << r.err;
  EXPECT_TRUE(r.err.ends_with(" [SslError]\n")) << r.err;
  server.finish();
}

TEST(Names, LookupsReadOnlyThePrivateHostsFile) {
  if (!canMakeMountNamespaces()) GTEST_SKIP() << "no private mount namespaces here";
  ScriptedServer v6({readHead(), sendBytes(reply("200 OK")), closeConnection()}, {.family = Loopback::ipv6});
  ScriptedServer server(
      {readHead(), sendBytes(reply("302 Found", "Location: http://six.test:" + std::to_string(v6.port()) +
                                                    "/there\r\n"))});
  TempDir dir;
  std::vector<std::string> sandbox = privateMounts(hostsOnly(dir, "127.0.0.1 site.test\n::1 six.test\n"));
  std::string url = "http://site.test:" + std::to_string(server.port()) + "/here";
  expectRun(runScrap(url + "\n", sandbox), url, "");
  ASSERT_TRUE(server.finish());
  ASSERT_TRUE(v6.finish());
  EXPECT_EQ(server.requests(0),
            std::vector<std::string>{getHead("/here", "site.test:" + std::to_string(server.port()))});
  EXPECT_EQ(v6.requests(0),
            std::vector<std::string>{getHead("/there", "six.test:" + std::to_string(v6.port()))});

  url = "http://nowhere.test/";
  ProcessResult r = runScrap(url + "\n", sandbox);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, prompt(url));
  // What failed and for which host, not a stale errno text.
  EXPECT_TRUE(
      r.err.ends_with(std::string("\nError: unhandled exception: could not resolve host nowhere.test: ") +
                      gai_strerror(EAI_NONAME) + " [OSError]\n"))
      << r.err;
  EXPECT_NE(r.err.find(" dial\nError: unhandled exception: "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace scrap::test
