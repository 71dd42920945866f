// The HTTP exchange: the exact request head, header overrides, redirect
// targets, and, against scripted servers, the method and header rules of
// redirects, connection reuse, ports, error statuses and a failed TLS set-up,
// and the connections a client opens through its own opener (fake peers).
// The program's own GET path is covered end to end in tests/e2e.
#include "http/client.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "fakes/fake_stream.hpp"
#include "net/tls/tls.hpp"
#include "support/failures.hpp"
#include "support/process.hpp"
#include "support/scripted_server.hpp"

namespace scrap {
namespace {

using test::failureOf;

using test::ScriptedServer;

constexpr const char* kAgent = "scrap-httpclient/1.0";

HttpClient newTestClient(HttpHeaders headers = newHttpHeaders(false), int maxRedirects = 5) {
  return newHttpClient(kAgent, maxRedirects, nullptr, -1, std::move(headers));
}

std::string base(const ScriptedServer& server) {
  return "http://" + server.host() + ":" + std::to_string(server.port());
}

TEST(GenerateHeaders, RequestLineHostConnectionAndTableInSlotOrder) {
  HttpHeaders agent = newHttpHeaders(false);
  agent.set("User-Agent", kAgent);
  HttpHeaders withHost = newHttpHeaders(false);
  withHost.set("Host", "elsewhere.test");
  withHost.set("Connection", "close");
  HttpHeaders twoValues = newHttpHeaders(false);
  twoValues.add("Accept", "text/html");
  twoValues.add("accept", "*/*");
  HttpHeaders none = newHttpHeaders(false);
  struct {
    const char* url;
    HttpMethod method;
    const HttpHeaders& headers;
    std::string head;
  } cases[] = {
      {"http://host.test:8080/a/b?x=1#top", HttpMethod::httpGet, agent,
       "GET /a/b?x=1 HTTP/1.1\r\nHost: host.test:8080\r\nConnection: Keep-Alive\r\nuser-agent: "
       "scrap-httpclient/1.0\r\n\r\n"},
      {"http://host.test", HttpMethod::httpGet, none,
       "GET / HTTP/1.1\r\nHost: host.test\r\nConnection: Keep-Alive\r\n\r\n"},
      {"http://host.test:80/", HttpMethod::httpHead, none,
       "HEAD / HTTP/1.1\r\nHost: host.test:80\r\nConnection: Keep-Alive\r\n\r\n"},
      // An IPv6 literal goes in brackets, or its colons would read as a port.
      {"http://[::1]:8080/x", HttpMethod::httpGet, none,
       "GET /x HTTP/1.1\r\nHost: [::1]:8080\r\nConnection: Keep-Alive\r\n\r\n"},
      {"http://[fe80::1%25eth0]/", HttpMethod::httpGet, none,
       "GET / HTTP/1.1\r\nHost: [fe80::1%25eth0]\r\nConnection: Keep-Alive\r\n\r\n"},
      {"http://h/p%20q?a=b", HttpMethod::httpPost, none,
       "POST /p%20q?a=b HTTP/1.1\r\nHost: h\r\nConnection: Keep-Alive\r\n\r\n"},
      {"http://user:secret@host.test/", HttpMethod::httpGet, none,
       "GET / HTTP/1.1\r\nHost: host.test\r\nConnection: Keep-Alive\r\n\r\n"},
      {"localhost:8080/x", HttpMethod::httpGet, none,
       "GET /8080/x HTTP/1.1\r\nHost: \r\nConnection: Keep-Alive\r\n\r\n"},
      {"http://host.test/", HttpMethod::httpGet, withHost,
       "GET / HTTP/1.1\r\nhost: elsewhere.test\r\nconnection: close\r\n\r\n"},
      {"http://host.test/", HttpMethod::httpGet, twoValues,
       "GET / HTTP/1.1\r\nHost: host.test\r\nConnection: Keep-Alive\r\naccept: text/html\r\naccept: "
       "*/*\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(generateHeaders(parseUri(c.url), c.method, c.headers), c.head);
  }
}

TEST(GenerateHeaders, BytesARequestLineCannotCarryArePercentEncodedAndTheRestSentAsTyped) {
  using namespace std::string_literals;
  struct {
    std::string url;
    std::string requestLine;
  } cases[] = {
      {"http://h/a b", "GET /a%20b HTTP/1.1"},
      {"http://h/p%20q r?a b", "GET /p%20q%20r?a%20b HTTP/1.1"},
      {"http://h/%zz%?100%", "GET /%zz%?100% HTTP/1.1"},  // "%" is never encoded, nor checked
      {"http://h/\t\x01\x1f\x7f~"s, "GET /%09%01%1F%7F~ HTTP/1.1"},
      {"http://h/a\0b"s, "GET /a%00b HTTP/1.1"},
      // request() refuses such a URL before any head is built; the head would
      // not carry them raw either.
      {"http://h/a\rb\nc", "GET /a%0Db%0Ac HTTP/1.1"},
      {"http://h/x?q=a b&c=\x7f#frag ment", "GET /x?q=a%20b&c=%7F HTTP/1.1"},
      {"http://h? x", "GET /?%20x HTTP/1.1"},
      // A request line is ASCII: UTF-8 and any other byte from 0x80 up is encoded.
      {"http://h/caf\xc3\xa9?\xc3\xa9=\x80\xff", "GET /caf%C3%A9?%C3%A9=%80%FF HTTP/1.1"},
      {"http://h/!$&'()*+,;=:@[]{}|\\^`\"<>", "GET /!$&'()*+,;=:@[]{}|\\^`\"<> HTTP/1.1"},
  };
  HttpHeaders none = newHttpHeaders(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::string head = generateHeaders(parseUri(c.url), HttpMethod::httpGet, none);
    EXPECT_EQ(head.substr(0, head.find("\r\n")), c.requestLine);
  }
}

TEST(Override, CopiesTheSlotsAndReplacesWholeLists) {
  HttpHeaders standing = newHttpHeaders(false);
  standing.add("Accept", "a");
  standing.add("Accept", "b");
  standing.set("X-Keep", "k");
  HttpHeaders perRequest = newHttpHeaders(false);
  perRequest.add("accept", "c");
  perRequest.add("X-New", "1");
  perRequest.add("X-New", "2");

  HttpHeaders plain = override(standing, std::nullopt);
  EXPECT_EQ(generateHeaders(parseUri("http://h/"), HttpMethod::httpGet, plain),
            generateHeaders(parseUri("http://h/"), HttpMethod::httpGet, standing));
  HttpHeaders merged = override(standing, perRequest);
  EXPECT_EQ(merged["accept"], HttpHeaderValues{"c"});
  EXPECT_EQ(merged["x-new"], (HttpHeaderValues{"1", "2"}));
  EXPECT_EQ(merged["x-keep"], HttpHeaderValues{"k"});
  EXPECT_EQ(standing["accept"], (HttpHeaderValues{"a", "b"}));  // the client's table stays
  EXPECT_FALSE(standing.hasKey("x-new"));
}

TEST(GetNewLocation, ReferencesResolveAgainstTheURLTheyCameFrom) {
  const Uri last = parseUri("http://host.test:8080/a/b?q=1");
  struct {
    const char* location;
    const char* target;
  } cases[] = {
      {"/next?a=1", "http://host.test:8080/next?a=1"},
      {"next", "http://host.test:8080/a/next"},
      {"../up", "http://host.test:8080/up"},
      {"./x/../y", "http://host.test:8080/a/y"},
      {"?a=1", "http://host.test:8080/a/b?a=1"},
      {"#frag", "http://host.test:8080/a/b?q=1#frag"},
      {"//other.host/x", "http://other.host/x"},
      {"https://secure.test/p", "https://secure.test/p"},
      {"HTTP://Upper.Test:81", "HTTP://Upper.Test:81"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    HttpHeaders headers = newHttpHeaders(false);
    headers.set("Location", c.location);
    headers.add("Location", "/ignored");  // only the first value counts
    EXPECT_EQ(toString(getNewLocation(last, headers)), c.target);
  }
  HttpHeaders empty = newHttpHeaders(false);
  EXPECT_EQ(failureOf([&] { getNewLocation(last, empty); }), "ProtocolError: location header expected");
  empty.set("Location", "");
  EXPECT_EQ(failureOf([&] { getNewLocation(last, empty); }), "ProtocolError: location header expected");
}

std::string reply(std::string_view status, std::string_view extra = "", std::string_view body = "") {
  return "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(extra) +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

TEST(Request, RedirectMethodsBodiesAndRequestHeaders) {
  // 307 and 308 repeat the method and the body; 303 (like 301 and 302) goes
  // on with GET, without a body or its headers, on the same connection.
  std::string hostLine = "Host: 127.0.0.1:";
  ScriptedServer server({
      test::readHead(),
      test::expect("data"),
      test::sendBytes(reply("307 Temporary", "Location: /again\r\n")),
      test::readHead(),
      test::expect("data"),
      test::sendBytes(reply("308 Permanent", "Location: /other\r\n")),
      test::readHead(),
      test::expect("data"),
      test::sendBytes(reply("303 See Other", "Location: /result\r\n")),
      test::readHead(),
      test::sendBytes(reply("200 OK", "", "done")),
  });
  HttpClient client = newTestClient();
  HttpHeaders perRequest = newHttpHeaders(false);
  perRequest.set("Content-Type", "text/plain");
  perRequest.set("Authorization", "Bearer t");
  Response response = request(client, base(server) + "/form", HttpMethod::httpPost, "data", perRequest);
  EXPECT_EQ(response.bodyStream.readAll(), "done");
  close(client);
  ASSERT_TRUE(server.finish());
  EXPECT_EQ(server.failures(), "");
  ASSERT_EQ(server.connections(), 1u);
  std::vector<std::string> sent = server.requests(0);
  ASSERT_EQ(sent.size(), 7u);
  EXPECT_TRUE(sent[0].starts_with("POST /form HTTP/1.1\r\n")) << sent[0];
  EXPECT_NE(sent[0].find("\r\ncontent-length: 4\r\n"), std::string::npos) << sent[0];
  EXPECT_NE(sent[0].find("\r\ncontent-type: text/plain\r\n"), std::string::npos) << sent[0];
  EXPECT_TRUE(sent[2].starts_with("POST /again HTTP/1.1\r\n")) << sent[2];
  EXPECT_TRUE(sent[4].starts_with("POST /other HTTP/1.1\r\n")) << sent[4];
  EXPECT_TRUE(sent[6].starts_with("GET /result HTTP/1.1\r\n")) << sent[6];
  EXPECT_EQ(sent[6].find("content-"), std::string::npos) << sent[6];
  // Same host all along: the credentials stay; the deletions show in the caller's table.
  EXPECT_NE(sent[6].find("\r\nauthorization: Bearer t\r\n"), std::string::npos) << sent[6];
  EXPECT_FALSE(perRequest.hasKey("content-type"));
  EXPECT_TRUE(perRequest.hasKey("authorization"));
}

TEST(Request, AHeadFollowsWithHeadAndAPostWithoutBodyCarriesLengthZero) {
  ScriptedServer server({
      test::readHead(),
      test::sendBytes(reply("301 Moved", "Location: /h2\r\n")),
      test::readHead(),
      test::sendBytes("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"),
      test::readHead(),
      test::sendBytes(reply("200 OK")),
  });
  HttpClient client = newTestClient();
  std::string url = base(server);
  request(client, url + "/h", HttpMethod::httpHead);
  request(client, url + "/p", HttpMethod::httpPut);
  close(client);
  ASSERT_TRUE(server.finish());
  EXPECT_EQ(server.failures(), "");
  std::vector<std::string> sent = server.requests(0);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], "HEAD /h HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                         "\r\nConnection: Keep-Alive\r\nuser-agent: scrap-httpclient/1.0\r\n\r\n");
  EXPECT_TRUE(sent[1].starts_with("HEAD /h2 HTTP/1.1\r\n")) << sent[1];
  EXPECT_TRUE(sent[2].starts_with("PUT /p HTTP/1.1\r\n")) << sent[2];
  EXPECT_NE(sent[2].find("\r\ncontent-length: 0\r\n"), std::string::npos) << sent[2];
}

TEST(Request, AMoveToAnotherHostDropsHostAndAuthorization) {
  ScriptedServer server(
      {test::readHead(),
       test::sendBytes(reply("302 Found", "Location: http://127.0.0.2:" +
                                              std::to_string(test::unusedPort(test::Loopback::ipv4)) +
                                              "/\r\n"))});
  HttpClient client = newTestClient();
  HttpHeaders perRequest = newHttpHeaders(false);
  perRequest.set("Authorization", "Bearer t");
  perRequest.set("Host", "127.0.0.1");
  perRequest.set("X-Other", "stays");
  // The second host refuses the connection; the deletions came before.
  std::string failure =
      failureOf([&] { request(client, base(server) + "/", HttpMethod::httpGet, "", perRequest); });
  EXPECT_TRUE(failure.starts_with("OSError: ")) << failure;
  EXPECT_FALSE(perRequest.hasKey("authorization"));
  EXPECT_FALSE(perRequest.hasKey("host"));
  EXPECT_TRUE(perRequest.hasKey("x-other"));
  EXPECT_FALSE(client.connected());
}

TEST(Request, PastTheRedirectBudgetARedirectFailsAndAnyOtherResponseIsReturned) {
  // `budget` redirects are followed; the response after them is the result,
  // unless it would be followed too.
  for (int budget : {0, 2}) {
    for (const char* last : {"302 Found", "200 OK"}) {
      SCOPED_TRACE(std::to_string(budget) + ", then " + last);
      std::vector<test::Step> script;
      for (int i = 0; i <= budget; ++i) {
        script.push_back(test::readHead());
        std::string status = i < budget ? "302 Found" : last;
        script.push_back(test::sendBytes(
            reply(status, "Location: /r" + std::to_string(i) + "\r\n", "hop " + std::to_string(i))));
      }
      ScriptedServer server(std::move(script));
      HttpClient client = newTestClient(newHttpHeaders(false), budget);
      std::string body;
      std::string failure = failureOf([&] { body = getContent(client, base(server) + "/").view(); });
      if (std::string(last) == "200 OK") {
        EXPECT_EQ(failure, "");
        EXPECT_EQ(body, "hop " + std::to_string(budget));
      } else {
        EXPECT_EQ(failure, "ProtocolError: too many redirects");
      }
      close(client);
      ASSERT_TRUE(server.finish());
      EXPECT_EQ(server.failures(), "");
      EXPECT_EQ(server.requests(0).size(), static_cast<size_t>(budget + 1));
    }
  }
}

TEST(Request, FailuresBeforeAnythingIsSent) {
  // Waits a little for a connection that must not come.
  ScriptedServer server({}, {.stepTimeout = std::chrono::milliseconds(300)});
  HttpClient client = newTestClient();
  std::string wrapped = std::to_string(server.port() + 65536);
  const std::string at = "127.0.0.1:" + std::to_string(server.port());
  auto unsupported = [](const std::string& scheme, const std::string& url) {
    return "ValueError: unsupported URL scheme \"" + scheme + "\" in " + url +
           ": only http and https can be fetched";
  };
  struct {
    std::string url, failure;
  } cases[] = {
      {"", "ValueError: No uri scheme supplied."},
      {"host.test/page", "ValueError: No uri scheme supplied."},
      {"//127.0.0.1/x", "ValueError: No uri scheme supplied."},
      // Only http and https are spoken, in any letter case; the others would
      // be sent an HTTP request (to this server) or look up an empty host.
      {"ftp://" + at + "/x", unsupported("ftp", "ftp://" + at + "/x")},
      {"gopher://" + at + "/", unsupported("gopher", "gopher://" + at + "/")},
      {"HTTPX://" + at + "/", unsupported("HTTPX", "HTTPX://" + at + "/")},
      {"file:///etc/passwd", unsupported("file", "file:///etc/passwd")},
      {"mailto:me@127.0.0.1", unsupported("mailto", "mailto:me@127.0.0.1")},
      {"javascript:alert(1)", unsupported("javascript", "javascript:alert(1)")},
      {"localhost:" + std::to_string(server.port()) + "/x",
       unsupported("localhost", "localhost:" + std::to_string(server.port()) + "/x")},
      // A host is needed: the resolver would be asked for an empty name.
      {"http:///x", "ValueError: no host name in http:///x"},
      {"http:" + at + "/x", "ValueError: no host name in http:" + at + "/x"},
      {"HTTPS://:" + std::to_string(server.port()) + "/",
       "ValueError: no host name in HTTPS://:" + std::to_string(server.port()) + "/"},
      {"http://user@/", "ValueError: no host name in http://user@/"},
      // A port beyond 16 bits must not connect to its low bits (this server's port).
      {"http://127.0.0.1:" + wrapped + "/", "ValueError: invalid port: " + wrapped},
      {"http://127.0.0.1:-1/", "ValueError: invalid port: -1"},
      {"http://127.0.0.1:8o/", "ValueError: invalid integer: 8o"},
      // The Host line repeats the port as typed: it must be digits alone.
      {"http://127.0.0.1:+" + std::to_string(server.port()) + "/",
       "ValueError: invalid port: +" + std::to_string(server.port())},
      {"http://127.0.0.1:8_0/", "ValueError: invalid port: 8_0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(failureOf([&] { request(client, c.url); }), c.failure);
    EXPECT_FALSE(client.connected());
  }
  for (const char* url : {"http://127.0.0.1/\r\n", "http://127.0.0.1/a\nb"}) {
    std::string failure = failureOf([&] { request(client, url); });
    EXPECT_TRUE(failure.starts_with("AssertionDefect: ")) << failure;
    EXPECT_TRUE(failure.ends_with("url shouldn't contain any newline characters")) << failure;
  }
  server.finish();
  EXPECT_EQ(server.connections(), 0u);
}

TEST(Request, ConnectionsAreKeptPerSchemeHostAndPortText) {
  ScriptedServer server({
      test::readHead(),
      test::sendBytes(reply("200 OK", "", "one")),
      test::readHead(),
      test::sendBytes(reply("200 OK", "", "two")),
      test::acceptNext(),
      test::readHead(),
      test::sendBytes(reply("200 OK", "Connection: close\r\n", "three")),
      test::acceptNext(),
      test::readHead(),
      test::sendBytes(reply("404 Not Found", "", "gone")),
  });
  HttpClient client = newTestClient();
  std::string port = std::to_string(server.port());
  EXPECT_EQ(getContent(client, "http://127.0.0.1:" + port + "/a").view(), "one");
  EXPECT_EQ(getContent(client, "http://127.0.0.1:" + port + "/b?x").view(), "two");
  EXPECT_EQ(getContent(client, "http://127.0.0.1:0" + port + "/c").view(), "three");  // another port text
  EXPECT_FALSE(client.connected());
  EXPECT_EQ(failureOf([&] { getContent(client, "http://127.0.0.1:0" + port + "/d"); }),
            "HttpRequestError: 404 Not Found");
  EXPECT_TRUE(client.connected());  // an error status leaves the connection as it was
  close(client);
  EXPECT_FALSE(client.connected());
  close(client);  // closing twice is harmless
  ASSERT_TRUE(server.finish());
  EXPECT_EQ(server.failures(), "");
  EXPECT_EQ(server.connections(), 3u);
}

// An HTTP/1.0 server that does not say keep-alive may close the connection
// after its reply at any time: the next request goes out on a new one even
// while the old one is still open. With keep-alive the connection is reused.
TEST(Request, AnHttp10ConnectionIsKeptOnlyWithKeepAlive) {
  const std::string page = reply("200 OK", "", "page");
  struct {
    const char* name;
    std::string moved;  // the first reply, an HTTP/1.0 redirect to /next
    size_t connections;
  } cases[] = {
      {"without keep-alive", "HTTP/1.0 301 Moved\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n", 2},
      {"with keep-alive",
       "HTTP/1.0 301 Moved\r\nLocation: /next\r\nConnection: Keep-Alive\r\nContent-Length: 0\r\n\r\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<test::Step> script = {test::readHead(), test::sendBytes(c.moved)};
    // The server leaves the connection open: only the client's close ends it.
    if (c.connections == 2) script.insert(script.end(), {test::readToEnd(), test::acceptNext()});
    script.insert(script.end(), {test::readHead(), test::sendBytes(page)});
    ScriptedServer server(std::move(script), {.stepTimeout = std::chrono::milliseconds(3000)});
    HttpClient client = newTestClient();
    EXPECT_EQ(getContent(client, base(server) + "/").view(), "page");
    close(client);
    ASSERT_TRUE(server.finish());
    EXPECT_EQ(server.failures(), "");
    EXPECT_EQ(server.connections(), c.connections);
    std::vector<std::string> last = server.requests(c.connections - 1);
    ASSERT_FALSE(last.empty());
    EXPECT_TRUE(last.back().starts_with("GET /next HTTP/1.1\r\n")) << last.back();
    if (c.connections == 2) {
      EXPECT_EQ(server.requests(0).back(), "");  // nothing more came on the first
    }
  }
}

TEST(Request, AResponseThatFailsToReadKeepsOrClosesTheConnectionAsItsReaderSays) {
  struct {
    const char* name;
    std::string reply;
    std::string failure;
    bool connected;
  } cases[] = {
      {"cut off in the body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd",
       "ProtocolError: Received length doesn't match expected length. Wanted 10 got: 4", false},
      {"cut off in the head", "HTTP/1.1 200 OK\r\nContent-Le",
       "ProtocolError: Connection was closed before full request has been made", false},
      {"a bad header line", "HTTP/1.1 200 OK\r\ngarbage\r\n\r\n", "ProtocolError: invalid headers", true},
      // The peer's "close" applies to a complete body only.
      {"a bad chunk size before a close",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\nx\r\n",
       "ProtocolError: Invalid chunk size: x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({test::readHead(), test::sendBytes(c.reply), test::closeConnection()});
    HttpClient client = newTestClient();
    EXPECT_EQ(failureOf([&] { request(client, base(server) + "/"); }), c.failure);
    EXPECT_EQ(client.connected(), c.connected);
    close(client);
    EXPECT_TRUE(server.finish());
  }
}

TEST(Request, ConnectionsComeFromTheClientsOwnOpenerWhenItHasOne) {
  // Two fake peers: a.test redirects to https on b.test, which answers.
  struct Opened {
    std::string host;
    uint16_t port;
    bool tls;
    std::shared_ptr<test::FakeStream::Record> record;
  };
  std::vector<Opened> opened;
  const std::string replies[] = {reply("301 Moved", "Location: https://b.test/next\r\n"),
                                 reply("200 OK", "", "done")};
  HttpClient client = newTestClient();
  client.openConnection = [&](const std::string& host, uint16_t port, bool tls, const Deadline&) {
    if (host == "nowhere.test") raise(IOError("Couldn't resolve address: " + host));
    auto record = std::make_shared<test::FakeStream::Record>();
    const std::string& bytes = replies[opened.size()];
    opened.push_back({host, port, tls, record});
    return test::fakeSocket(std::make_unique<test::FakeStream>(
        bytes, test::FakeStream::everyByte(bytes.size()), test::FakeStream::Ending::close, record));
  };
  EXPECT_EQ(getContent(client, "http://a.test:8080/start").view(), "done");
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].host, "a.test");
  EXPECT_EQ(opened[0].port, 8080);
  EXPECT_FALSE(opened[0].tls);
  EXPECT_EQ(opened[0].record->closes, 1);  // given up for the other host
  EXPECT_TRUE(opened[0].record->written.starts_with("GET /start HTTP/1.1\r\nHost: a.test:8080\r\n"));
  EXPECT_EQ(opened[1].host, "b.test");
  EXPECT_EQ(opened[1].port, 443);
  EXPECT_TRUE(opened[1].tls);
  EXPECT_TRUE(opened[1].record->written.starts_with("GET /next HTTP/1.1\r\nHost: b.test\r\n"));
  EXPECT_EQ(opened[1].record->closes, 0);
  EXPECT_EQ(failureOf([&] { request(client, "http://nowhere.test/"); }),
            "IOError: Couldn't resolve address: nowhere.test");
  EXPECT_EQ(opened[1].record->closes, 1);  // closed before the new host was looked up
  EXPECT_FALSE(client.connected());
}

// A server may drop a kept connection at any time: when no byte of a response
// came on it, the request is sent once more on a new connection. A response
// that began is never asked for again, and neither is one that failed on a
// new connection.
TEST(Request, AKeptConnectionTheServerDroppedIsDialledAgainOnce) {
  using test::acceptNext;
  using test::closeConnection;
  using test::readHead;
  using test::resetConnection;
  using test::sendBytes;
  using test::Step;
  const std::string moved = reply("302 Found", "Location: /next\r\n");
  const std::string page = reply("200 OK", "", "page");
  struct {
    const char* name;
    std::vector<Step> dropped;  // what the server does with the kept connection after the redirect
    std::string failure;        // "" when the page arrives on a second connection
    size_t connections;
  } cases[] = {
      {"closed before the request", {closeConnection()}, "", 2},
      {"reset before the request", {resetConnection()}, "", 2},
      {"closed after reading the request", {readHead(), closeConnection()}, "", 2},
      {"reset after reading the request", {readHead(), resetConnection()}, "", 2},
      {"a response cut after its first byte",
       {readHead(), sendBytes("H"), closeConnection()},
       "ProtocolError: Connection was closed before full request has been made",
       1},
      {"a response cut in its head",
       {readHead(), sendBytes("HTTP/1.1 200 OK\r\n"), resetConnection()},
       "ProtocolError: Connection was closed before full request has been made",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Step> script = {readHead(), sendBytes(moved)};
    script.insert(script.end(), c.dropped.begin(), c.dropped.end());
    if (c.failure.empty()) script.insert(script.end(), {acceptNext(), readHead(), sendBytes(page)});
    ScriptedServer server(std::move(script));
    HttpClient client = newTestClient();
    std::string got;
    std::string failure =
        failureOf([&] { got = std::string(getContent(client, base(server) + "/").view()); });
    EXPECT_EQ(failure, c.failure);
    if (c.failure.empty()) {
      EXPECT_EQ(got, "page");
    }
    close(client);
    ASSERT_TRUE(server.finish());
    EXPECT_EQ(server.connections(), c.connections);
    if (c.failure.empty()) {
      EXPECT_EQ(server.requests(1), std::vector<std::string>{server.requests(1).front()});
      EXPECT_TRUE(server.requests(1).front().starts_with("GET /next HTTP/1.1\r\n"));
    }
  }

  // The second connection is the last chance: its failure is the request's.
  ScriptedServer twice({readHead(), sendBytes(moved), readHead(), closeConnection(), acceptNext(), readHead(),
                        closeConnection()});
  HttpClient client = newTestClient();
  EXPECT_EQ(failureOf([&] { getContent(client, base(twice) + "/"); }),
            "ProtocolError: Connection was closed before full request has been made");
  ASSERT_TRUE(twice.finish());
  EXPECT_EQ(twice.connections(), 2u);
}

TEST(Close, ADroppedClientClosesItsConnection) {
  int before = test::openDescriptorCount();
  {
    ScriptedServer server(
        {test::readHead(), test::sendBytes(reply("200 OK", "", "kept")), test::readToEnd()});
    {
      HttpClient client = newTestClient();
      EXPECT_EQ(getContent(client, base(server) + "/").view(), "kept");
      EXPECT_TRUE(client.connected());
    }
    // The server reads to the end, which comes only with the client's close.
    EXPECT_TRUE(server.finish());
    EXPECT_EQ(server.failures(), "");
  }
  EXPECT_EQ(test::openDescriptorCount(), before);
}

TEST(NewConnection, AFailedTlsSetUpClosesTheSocketAndRaisesTheSameErrorAgain) {
  int before = test::openDescriptorCount();
  {
    ScriptedServer server({test::sendBytes("HTTP/1.1 200 OK\r\n\r\n"), test::closeConnection()});
    // A real context: the handshake fails on the plain-text reply.
    loadOpenSSL();
    HttpClient client = newHttpClient(kAgent, 5, getDefaultSSL(), -1, newHttpHeaders(false));
    try {
      request(client, "https://127.0.0.1:" + std::to_string(server.port()) + "/");
      FAIL() << "no failure";
    } catch (const SslError& e) {
      // The message names the host the certificate would have been checked against.
      EXPECT_TRUE(e.message().ends_with(" (TLS with 127.0.0.1 port " + std::to_string(server.port()) + ")"))
          << e.message();
      std::vector<TraceEntry::Kind> kinds;
      for (const TraceEntry& entry : e.trace())
        kinds.push_back(entry.kind);
      EXPECT_EQ(std::count(kinds.begin(), kinds.end(), TraceEntry::Kind::reraiseBegin), 1);
      EXPECT_EQ(kinds.back(), TraceEntry::Kind::reraiseEnd);
    }
    EXPECT_FALSE(client.connected());
    EXPECT_TRUE(server.finish());
  }
  EXPECT_EQ(test::openDescriptorCount(), before);
}

}  // namespace
}  // namespace scrap
