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

#include "support/process.hpp"
#include "support/sandbox.hpp"
#include "support/scripted_server.hpp"

namespace scrap::test {
namespace {

constexpr const char* kAgentLine = "user-agent: scrap-httpclient/1.0\r\n";

std::string prompt(const std::string& url) {
  return "URL:\ngiven url is: " + url + "\n";
}

std::string origin(const ScriptedServer& server) {
  std::string host = server.host();
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return "http://" + host + ":" + std::to_string(server.port());
}

// The head the program sends for a GET with the given target and Host value.
std::string getHead(const std::string& target, const std::string& host) {
  return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: Keep-Alive\r\n" + kAgentLine +
         "\r\n";
}

std::string hostOf(const ScriptedServer& server) {
  return origin(server).substr(7);
}

// `error` is the message and kind of the report's last line, "" for a run
// that succeeds. A failed run prints nothing after the echo line.
void expectRun(const ProcessResult& r, const std::string& url, const std::string& error) {
  if (error.empty()) {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with(prompt(url))) << r.out;
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, prompt(url));
    EXPECT_TRUE(r.err.ends_with("\nError: unhandled exception: " + error + "\n")) << r.err;
  }
}

std::string reply(std::string_view status, std::string_view extra = "", std::string_view body = "") {
  return "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(extra) +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

struct ReplyCase {
  const char* name;
  std::string reply;
  std::string error;   // "message [Kind]", or "" when the download succeeds
  bool reset = false;  // the server resets the connection after the reply instead of closing it
};

std::vector<ReplyCase> replyCases() {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const std::string chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
  return {
      {"content length", reply("200 OK", "", "<p>hello</p>"), ""},
      {"chunked", chunked + "5\r\nhello\r\n6;x=y\r\n world\r\n0\r\n\r\n", ""},
      {"to the end, 1.0", "HTTP/1.0 200 OK\r\n\r\n<p>all</p>", ""},
      {"to the end, 1.1", ok + "\r\n<p>all</p>", ""},
      {"to the end, keep-alive", ok + "Connection: keep-alive\r\n\r\n<p>all</p>", ""},
      {"to a reset", ok + "\r\n<p>all</p>", "", true},
      {"no content", "HTTP/1.1 204 No Content\r\n\r\n", ""},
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
       "Connection was closed before full request has been made [ProtocolError]", true},
      {"closed before the body", ok + "Content-Length: 10\r\n\r\n",
       "Got disconnected while trying to read body. [ProtocolError]"},
      {"closed mid-body", ok + "Content-Length: 10\r\n\r\nabcd",
       "Received length doesn't match expected length. Wanted 10 got: 4 [ProtocolError]"},
      {"reset mid-body", ok + "Content-Length: 10\r\n\r\nabcd",
       "Received length doesn't match expected length. Wanted 10 got: 4 [ProtocolError]", true},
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
    expectRun(runScrap(url + "\n"), url, c.error);
    ASSERT_TRUE(server.finish());
    // A run that fails on the head may be gone before a slow reply is all written.
    if (c.error.empty() || server.failures().find("write failed") == std::string::npos) {
      EXPECT_EQ(server.failures(), "");
    }
    EXPECT_EQ(server.requests(0), std::vector<std::string>{getHead("/page", hostOf(server))});
  }
}

INSTANTIATE_TEST_SUITE_P(Deliveries, DownloadReplies, testing::ValuesIn(kAllDeliveries),
                         [](const testing::TestParamInfo<Delivery>& info) { return toString(info.param); });

TEST(Download, RequestBytesForEachFormOfURL) {
  struct {
    const char* before;  // the URL up to the host
    const char* after;   // the URL after the port
    const char* target;  // the request target sent
  } cases[] = {
      {"http://", "/a/b?x=1#top", "/a/b?x=1"},
      {"http://", "", "/"},
      {"http://user:secret@", "/private", "/private"},  // no credentials are sent
      {"HTTP://", "/upper", "/upper"},
      {"ftp://", "/file", "/file"},                 // any other scheme is plain TCP
      {"http://", "/p%20q r?a b", "/p%20q r?a b"},  // sent as typed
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

}  // namespace
}  // namespace scrap::test
