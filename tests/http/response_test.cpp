// Response reading over a fake byte stream: one table of raw replies, each
// delivered whole, one byte per read and at random splits, so every framing
// fault that hides at a read boundary shows up, and a kept connection must be
// left exactly after its response; then a reset from a real peer, the head's
// details, the limits, the status code, chunk sizes and the body buffer.
#include "http/response.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include "fakes/fake_stream.hpp"
#include "support/failures.hpp"
#include "support/scripted_server.hpp"

namespace scrap {
namespace {

using test::failureOf;

using namespace std::chrono_literals;
using test::Delivery;
using test::FakeStream;
using test::ScriptedServer;

// A connection and the progress of what is read off it; the socket is closed
// with it.
struct Connection {
  explicit Connection(Socket connected) : socket(std::move(connected)) {}

  // One response; `kept` tells the reader's verdict.
  Response read(bool readBody = true) {
    ResponseReader reader(*socket, -1, progress);
    try {
      Response response = reader.read(readBody);
      kept = reader.verdict() == ConnectionVerdict::keep;
      return response;
    } catch (const Exception&) {
      kept = reader.verdict() == ConnectionVerdict::keep;
      throw;
    }
  }

  // Everything not read yet, buffered or not, up to the end of the stream.
  std::string rest() { return recv(*socket, int64_t{1} << 16); }

  Socket socket;
  Progress progress;
  bool kept = true;
};

Connection fakeConnection(std::string bytes, Delivery delivery = Delivery::whole, uint32_t seed = 1,
                          FakeStream::Ending ending = FakeStream::Ending::close) {
  std::vector<size_t> cuts;
  if (delivery == Delivery::bytewise) cuts = FakeStream::everyByte(bytes.size());
  if (delivery == Delivery::randomSplits) cuts = test::randomCuts(bytes.size(), seed);
  return Connection(
      test::fakeSocket(std::make_unique<FakeStream>(std::move(bytes), std::move(cuts), ending)));
}

struct Outcome {
  std::string failure;  // "Kind: message", or "" when the response was read
  std::string version;
  std::string status;
  std::string body;
  bool connected = false;  // the reader's verdict was to keep the connection
  std::string rest;        // what was left unread after a response that kept the connection
};

// Reads one response off a stream that holds `reply` and then ends (or
// resets).
Outcome readReply(const std::string& reply, Delivery delivery, uint32_t seed = 1,
                  FakeStream::Ending ending = FakeStream::Ending::close, bool readBody = true) {
  Connection connection = fakeConnection(reply, delivery, seed, ending);
  Outcome outcome;
  outcome.failure = failureOf([&] {
    Response response = connection.read(readBody);
    outcome.version = response.version;
    outcome.status = response.status;
    outcome.body = response.bodyStream.readAll();
  });
  outcome.connected = connection.kept;
  if (outcome.failure.empty() && connection.kept) outcome.rest = connection.rest();
  return outcome;
}

struct ReplyCase {
  const char* name;
  std::string reply;
  std::string failure;  // expected "Kind: message", or "" when it reads
  std::string status;
  std::string body;
  bool connected;  // the connection is kept after the read
  std::string version = "1.1";
  std::string rest = "";  // of the reply, left on a kept connection
};

const std::string kHead = "HTTP/1.1 200 OK\r\n";

// The name of a delivery, for the suites run at every read boundary.
std::string deliveryName(const testing::TestParamInfo<Delivery>& info) {
  return test::toString(info.param);
}

// A reply that yields the body "hello", or fails with `failure`.
struct HelloCase {
  const char* name;
  std::string reply;
  std::string failure;  // "Kind: message", or "" when the body "hello" is read
};

void expectHelloOrFailure(std::span<const HelloCase> cases, Delivery delivery) {
  uint32_t seed = 1;
  for (const HelloCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = readReply(c.reply, delivery, seed++);
    EXPECT_EQ(outcome.failure, c.failure);
    if (c.failure.empty()) {
      EXPECT_EQ(outcome.body, "hello");
    }
  }
}

// Bytes of a body longer than the socket's buffer, so that its reads go
// straight into the body.
std::string longBody(size_t size, char first = 'a') {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i)
    body[i] = static_cast<char>(first + i % 23);
  return body;
}

std::vector<ReplyCase> replyCases() {
  const std::string body10k = longBody(10000), chunk9k = longBody(9000, 'A'), chunk8k = longBody(8000, 'b');
  return {
      {"long body by length", kHead + "Content-Length: 10000\r\n\r\n" + body10k, "", "200 OK", body10k, true},
      {"long chunks",
       kHead + "Transfer-Encoding: chunked\r\n\r\n2328\r\n" + chunk9k + "\r\n1f40;x\r\n" + chunk8k +
           "\r\n0\r\n\r\n",
       "", "200 OK", chunk9k + chunk8k, true},
      {"long body to the end", kHead + "\r\n" + body10k, "", "200 OK", body10k, false},
      {"long body cut off", kHead + "Content-Length: 10001\r\n\r\n" + body10k,
       "ProtocolError: Received length doesn't match expected length. Wanted 10001 got: 10000", "", "",
       false},
      {"length", kHead + "Content-Length: 5\r\n\r\nhello", "", "200 OK", "hello", true},
      {"length, then close", kHead + "Content-Length: 5\r\nConnection: close\r\n\r\nhello", "", "200 OK",
       "hello", false},
      // Connection options ignore case.
      {"length, then CLOSE", kHead + "Content-Length: 5\r\nConnection: CLOSE\r\n\r\nhello", "", "200 OK",
       "hello", false},
      {"length zero", kHead + "Content-Length: 0\r\n\r\n", "", "200 OK", "", true},

      {"length with a separator", kHead + "Content-Length: 1_0\r\n\r\n0123456789", "", "200 OK", "0123456789",
       true},
      {"bytes after the length stay", kHead + "Content-Length: 2\r\n\r\nhello", "", "200 OK", "he", true,
       "1.1", "llo"},
      {"1.0 to the end", "HTTP/1.0 200 OK\r\n\r\nall of it\r\nand more", "", "200 OK",
       "all of it\r\nand more", false, "1.0"},
      {"1.1 without length to the end", kHead + "\r\nall of it", "", "200 OK", "all of it", false},
      // Without chunks or a length the body ends with the connection, whatever
      // Connection says; stopping early would leave it in front of the next response.
      {"keep-alive without length to the end", kHead + "Connection: keep-alive\r\n\r\nall of it", "",
       "200 OK", "all of it", false},
      {"empty body to the end", kHead + "\r\n", "", "200 OK", "", false},
      {"chunks", kHead + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "", "200 OK", "hello",
       true},
      {"chunks in any case", kHead + "Transfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "",
       "200 OK", "hello", true},
      {"several chunks, hex sizes",
       kHead + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n", "", "200 OK",
       "abc0123456789", true},
      // The two framings disagree about where the next response starts: none is read.
      {"chunks win over a length, then close",
       kHead + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "", "200 OK",
       "hello", false},
      {"gzip, chunked", kHead + "Transfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       "ProtocolError: unsupported transfer coding", "", "", true},
      {"chunk extensions", kHead + "Transfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n0;x\r\n\r\n", "",
       "200 OK", "hello", true},
      {"chunks, then close",
       kHead + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n2\r\nhi\r\n0\r\n\r\n", "", "200 OK",
       "hi", false},
      {"lower-case version", "http/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", "", "200 OK", "x", true},
      {"blanks after the version", "HTTP/1.1 \t 301 Moved\r\nContent-Length: 0\r\n\r\n", "", "301 Moved", "",
       true},
      {"LF line endings", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", "", "200 OK", "ok", true},
      {"204 reads no body", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nhello", "", "204 No Content",
       "", true, "1.1", "hello"},
      // A 304 ends with its head too, whatever its headers say, and keeps the connection.
      {"304 reads no body", "HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\nhello", "",
       "304 Not Modified", "", true, "1.1", "hello"},
      {"304 without a length", "HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\n\r\n", "", "304 Not Modified", "",
       true},
      {"304 announcing chunks", "HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n", "",
       "304 Not Modified", "", true},
      {"304, then close", "HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n", "", "304 Not Modified",
       "", false},
      {"204 from HTTP/1.0", "HTTP/1.0 204 No Content\r\n\r\n", "", "204 No Content", "", false, "1.0"},

      // HTTP/1.0 keeps the connection only when the response asks for it.
      {"1.0 with a length closes", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", "", "200 OK", "hello",
       false, "1.0"},
      {"1.0 with keep-alive", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nConnection: Keep-Alive\r\n\r\nhello",
       "", "200 OK", "hello", true, "1.0"},
      {"1.0 with keep-alive in a list",
       "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nConnection: x-trace, keep-alive\r\n\r\nhello", "", "200 OK",
       "hello", true, "1.0"},
      {"1.0 with keep-alive and close",
       "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nConnection: keep-alive\r\nConnection: close\r\n\r\nhello", "",
       "200 OK", "hello", false, "1.0"},
      {"1.1 with close later in the list",
       kHead + "Content-Length: 5\r\nConnection: x-trace, close\r\n\r\nhello", "", "200 OK", "hello", false},

      // Interim responses before the final one are dropped, headers and all.
      {"100 Continue first", "HTTP/1.1 100 Continue\r\n\r\n" + kHead + "Content-Length: 5\r\n\r\nhello", "",
       "200 OK", "hello", true},
      {"an interim's headers are dropped",
       "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\nContent-Length: 99\r\nConnection: close\r\n\r\n" +
           kHead + "Content-Length: 5\r\n\r\nhello",
       "", "200 OK", "hello", true},
      {"several interims",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\nHTTP/1.0 199 X\r\n\r\n" + kHead +
           "Content-Length: 5\r\n\r\nhello",
       "", "200 OK", "hello", true},
      {"an interim, then the end", "HTTP/1.1 100 Continue\r\n\r\n",
       "ProtocolError: Connection was closed before full request has been made", "", "", false},
      {"a protocol switch",
       "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n" + kHead + "Content-Length: 5\r\n\r\nhello",
       "ProtocolError: unexpected protocol switch", "", "", false},
      {"nothing at all", "", "ProtocolError: Connection was closed before full request has been made", "", "",
       false},
      {"closed mid-head", kHead + "Content-Len",
       "ProtocolError: Connection was closed before full request has been made", "", "", false},
      {"closed before the empty line", kHead + "Content-Length: 5\r\n",
       "ProtocolError: Connection was closed before full request has been made", "", "", false},
      {"not HTTP", "ICY 200 OK\r\n\r\n", "ProtocolError: invalid http version, `ICY 200 OK`", "", "", true},
      {"HTTP/2", "HTTP/2 200\r\n\r\n", "ProtocolError: unsupported http version", "", "", true},
      {"header without colon", kHead + "garbage\r\n\r\n", "ProtocolError: invalid headers", "", "", true},
      {"header starting with a colon", kHead + ": x\r\n\r\n", "ProtocolError: invalid headers", "", "", true},
      {"status not numeric", "HTTP/1.1 abc\r\n\r\n", "ValueError: invalid integer: abc", "", "", true},
      // The version ends after its three characters.
      {"HTTP/1.10", "HTTP/1.10 200 OK\r\n\r\n", "ProtocolError: unsupported http version: HTTP/1.10", "", "",
       true},
      {"HTTP/1.1 without a blank", "HTTP/1.1200 OK\r\n\r\n",
       "ProtocolError: unsupported http version: HTTP/1.1200", "", "", true},
      {"a status code with a sign", "HTTP/1.1 +20 OK\r\nContent-Length: 2\r\n\r\nhi",
       "ProtocolError: invalid status code: +20 OK", "", "", true},
      {"status too short", "HTTP/1.1 20\r\nContent-Length: 2\r\n\r\nhi",
       "ProtocolError: invalid status code: 20", "", "", true},
      {"status missing", "HTTP/1.1\r\n\r\n", "ProtocolError: invalid status code: ", "", "", true},
      {"head without a status line", "\r\nbody", "ProtocolError: invalid status code: ", "", "", true},
      {"status above 599", "HTTP/1.1 600 Beyond\r\n\r\n", "ProtocolError: invalid status code: 600 Beyond",
       "", "", true},
      {"negative status", "HTTP/1.1 -20 Below\r\n\r\n", "ProtocolError: invalid status code: -20 Below", "",
       "", true},
      {"negative length", kHead + "Content-Length: -5\r\n\r\nhello",
       "ProtocolError: negative Content-Length: -5", "", "", true},
      {"two lengths", kHead + "Content-Length: 5\r\nContent-Length: 2\r\n\r\nhello",
       "ProtocolError: conflicting Content-Length values", "", "", true},
      {"length not numeric", kHead + "Content-Length: abc\r\n\r\n", "ValueError: invalid integer: abc", "",
       "", true},
      {"length beyond 64 bits", kHead + "Content-Length: 99999999999999999999\r\n\r\n",
       "ValueError: Parsed integer outside of valid range", "", "", true},
      {"closed before the body", kHead + "Content-Length: 10\r\n\r\n",
       "ProtocolError: Got disconnected while trying to read body.", "", "", false},
      {"closed mid-body", kHead + "Content-Length: 10\r\n\r\nabcd",
       "ProtocolError: Received length doesn't match expected length. Wanted 10 got: 4", "", "", false},
      {"blank in a chunk size", kHead + "Transfer-Encoding: chunked\r\n\r\n5 \r\nhello\r\n0\r\n\r\n",
       "ProtocolError: Invalid chunk size: 5 ", "", "", true},
      {"empty chunk-size line", kHead + "Transfer-Encoding: chunked\r\n\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       "ProtocolError: Invalid chunk size: \r\n", "", "", true},
      // A size past 64 bits must not wrap into a small or negative one.
      {"chunk size beyond 64 bits",
       kHead + "Transfer-Encoding: chunked\r\n\r\n10000000000000005\r\nhello\r\n0\r\n\r\n",
       "ProtocolError: Invalid chunk size: 10000000000000005", "", "", true},
      {"closed at a chunk size", kHead + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
       "ProtocolError: Server terminated connection prematurely", "", "", true},
      {"closed mid-chunk", kHead + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel",
       "ProtocolError: Server terminated connection prematurely", "", "", false},
      {"closed before a chunk's CR LF", kHead + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r",
       "ProtocolError: Server terminated connection prematurely", "", "", false},
      {"closed right after a chunk's data", kHead + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello",
       "ProtocolError: Server terminated connection prematurely", "", "", false},
      // A chunk's data ends with CR LF or a lone LF, and the message with the
      // empty line after the last chunk and its trailer.
      {"chunks framed by lone LFs", kHead + "Transfer-Encoding: chunked\r\n\r\n3\nabc\n2\nde\n0\nT: 1\n\n",
       "", "200 OK", "abcde", true},
      {"chunk data, then other bytes",
       kHead + "Transfer-Encoding: chunked\r\n\r\n5\r\nhelloXY3\r\nabc\r\n0\r\n\r\n",
       "ProtocolError: chunk data not followed by CR LF", "", "", true},
      {"chunk data, then a lone CR", kHead + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r0\r\n\r\n",
       "ProtocolError: chunk data not followed by CR LF", "", "", true},
      {"chunk data, then LF CR", kHead + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\n\r0\r\n\r\n",
       "ProtocolError: Invalid chunk size: \r\n", "", "", true},
      {"chunk data, then the next size", kHead + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello0\r\n\r\n",
       "ProtocolError: chunk data not followed by CR LF", "", "", true},
      {"the last chunk, then the end", kHead + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n",
       "ProtocolError: Server terminated connection prematurely", "", "", false},
      {"a trailer, then the end", kHead + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\nT: 1\r\n",
       "ProtocolError: Server terminated connection prematurely", "", "", false},
  };
}

class ResponseTable : public testing::TestWithParam<Delivery> {};

TEST_P(ResponseTable, EveryReplyReadsTheSameAtEveryReadBoundary) {
  // The next response follows a kept one on its connection: the reader must
  // stop exactly at the end of the first.
  const std::string next = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnext";
  uint32_t seed = 1;
  for (const ReplyCase& c : replyCases()) {
    SCOPED_TRACE(c.name);
    Outcome outcome = readReply(c.reply, GetParam(), seed++);
    EXPECT_EQ(outcome.failure, c.failure);
    if (c.failure.empty()) {
      EXPECT_EQ(outcome.version, c.version);
      EXPECT_EQ(outcome.status, c.status);
      EXPECT_EQ(outcome.body, c.body);
      EXPECT_EQ(outcome.rest, c.rest);
    }
    EXPECT_EQ(outcome.connected, c.connected);
    if (c.failure.empty() && c.connected) {
      Outcome followed = readReply(c.reply + next, GetParam(), seed++);
      EXPECT_EQ(followed.failure, "");
      EXPECT_EQ(followed.body, c.body);
      EXPECT_TRUE(followed.connected);
      EXPECT_EQ(followed.rest, c.rest + next);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Deliveries, ResponseTable, testing::ValuesIn(test::kAllDeliveries), deliveryName);

// A reset where a head or a framed body ends early fails as the end of the
// connection would; a body that runs to the end of the connection has only
// the peer's close for its end, so a reset cuts it and fails on its own.
// From a stream whose reads fail with ECONNRESET (at every read boundary),
// and from a real peer, whose reset the system reports once.
TEST(ParseResponse, AResetCutsWhatIsBeingRead) {
  const std::string reset = "OSError: " + std::string(strerror(ECONNRESET));
  struct {
    std::string reply, failure;
  } cases[] = {
      {kHead + "Content-Le", "ProtocolError: Connection was closed before full request has been made"},
      {kHead + "Content-Length: 10\r\n\r\nabcd",
       "ProtocolError: Received length doesn't match expected length. Wanted 10 got: 4"},
      {kHead + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel",
       "ProtocolError: Server terminated connection prematurely"},
      {kHead + "\r\nto the reset", reset},
      {kHead + "\r\n", reset},
      {"HTTP/1.0 200 OK\r\n\r\n" + std::string(10000, 'b'), reset},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.substr(0, 60));
    uint32_t seed = 1;
    for (Delivery delivery : test::kAllDeliveries) {
      SCOPED_TRACE(test::toString(delivery));
      Outcome outcome = readReply(c.reply, delivery, seed++, FakeStream::Ending::reset);
      EXPECT_EQ(outcome.failure, c.failure);
      EXPECT_FALSE(outcome.connected);
    }
    ScriptedServer server({test::sendBytes(c.reply), test::resetConnection()});
    Connection connection(dial(server.host(), server.port()));
    EXPECT_EQ(failureOf([&] { connection.read(); }), c.failure);
    EXPECT_FALSE(connection.kept);
    EXPECT_TRUE(server.finish());
  }
}

// Whether a response began: its first byte, at any read boundary, and
// neither an end nor a reset before it, from a fake stream and a real peer.
TEST(ResponseBegins, OnlyAByteOfAResponseCounts) {
  struct {
    std::string bytes;
    FakeStream::Ending ending;
    bool begins;
  } cases[] = {
      {"", FakeStream::Ending::close, false},
      {"", FakeStream::Ending::reset, false},
      {"H", FakeStream::Ending::close, true},
      {"HTTP/1.1 200 OK\r\n", FakeStream::Ending::reset, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    for (Delivery delivery : test::kAllDeliveries) {
      Connection connection = fakeConnection(c.bytes, delivery, 1, c.ending);
      EXPECT_EQ(responseBegins(*connection.socket, -1, {}), c.begins);
      // Nothing was taken: the response reads from its start.
      if (c.begins) {
        EXPECT_EQ(connection.rest(), c.bytes);
      }
    }
  }
  for (bool reset : {false, true}) {
    ScriptedServer server({reset ? test::resetConnection() : test::closeConnection()});
    Socket socket = dial(server.host(), server.port());
    EXPECT_FALSE(responseBegins(*socket, -1, {}));
    EXPECT_TRUE(server.finish());
  }
}

TEST(ParseResponse, HeaderNamesValuesAndRepeats) {
  Connection connection = fakeConnection(kHead +
                                         "X-A : b\r\n"
                                         "Set-Cookie: a=1\r\n"
                                         "set-cookie: b=2\r\n"
                                         "Blank:   \t\r\n"
                                         "Padded: \t  v  w \t \r\n"
                                         "Colons: a:b: c\r\n"
                                         " Leading: kept as a name\r\n"
                                         "Content-Length: 0\r\n\r\n");
  Response response = connection.read();
  const HttpHeaders& h = response.headers;
  EXPECT_EQ(h["x-a "], HttpHeaderValues{"b"});
  EXPECT_FALSE(h.hasKey("x-a"));
  EXPECT_EQ(h["Set-Cookie"], (HttpHeaderValues{"a=1", "b=2"}));
  EXPECT_EQ(h["blank"], HttpHeaderValues{""});
  EXPECT_EQ(h["padded"], HttpHeaderValues{"v  w"});
  EXPECT_EQ(h["colons"], HttpHeaderValues{"a:b: c"});
  EXPECT_EQ(h[" leading"], HttpHeaderValues{"kept as a name"});
  EXPECT_EQ(h.len(), 7u);
}

TEST(ParseResponse, UnreadBodiesStayOnTheConnectionForTheNextResponse) {
  // A 204 and a response read without its body leave their bytes in front of
  // the next head; framed bodies leave the connection just after them, a
  // chunked one after its trailer section.
  Connection connection = fakeConnection(
      "HTTP/1.1 204 No Content\r\nContent-Length: 3\r\n\r\nabc" + kHead + "Content-Length: 2\r\n\r\nhi" +
      kHead + "Transfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\nX-Sum: 1\r\nX-More: 2\r\n\r\n" + kHead +
      "Content-Length: 4\r\n\r\nlast");
  Response noContent = connection.read();
  EXPECT_EQ(code(noContent), 204);
  EXPECT_EQ(noContent.bodyStream.readAll(), "");
  EXPECT_EQ(recv(*connection.socket, 3), "abc");
  Response head = connection.read(false);
  EXPECT_EQ(head.bodyStream.readAll(), "");
  EXPECT_EQ(recv(*connection.socket, 2), "hi");
  EXPECT_EQ(connection.read().bodyStream.readAll(), "x");
  Response last = connection.read();
  EXPECT_EQ(last.bodyStream.readAll(), "last");
  EXPECT_TRUE(connection.kept);
}

// Header lines of `total` bytes in all (line ends aside), each at most the
// line limit: "X-Fill-N: aaa...".
std::string fillerLines(size_t total) {
  std::string out;
  for (size_t i = 0; total > 0; ++i) {
    std::string name = "X-Fill-" + std::to_string(i) + ": ";
    size_t length = std::min<size_t>(total, static_cast<size_t>(kMaxLineLength));
    out += name + std::string(length - name.size(), 'a') + "\r\n";
    total -= length;
  }
  return out;
}

std::string repeated(std::string_view line, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i)
    out += line;
  return out;
}

// The head's bounds, at their edges and delivered every way: its bytes (the
// status line's included), its header lines (repeated names included), and
// the same bounds for a trailer, whose lines are not kept.
class HeadBounds : public testing::TestWithParam<Delivery> {};

TEST_P(HeadBounds, TheHeadIsBoundedInBytesAndLines) {
  const size_t maxBytes = static_cast<size_t>(kMaxHeadBytes);
  const std::string length = "Content-Length: 5";  // a header line of 17 bytes
  const size_t fixed = (kHead.size() - 2) + length.size();
  const std::string chunked = kHead + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n";
  const HelloCase cases[] = {
      {"a head of exactly the bound", kHead + fillerLines(maxBytes - fixed) + length + "\r\n\r\nhello", ""},
      {"a head one byte past the bound", kHead + fillerLines(maxBytes - fixed + 1) + length + "\r\n\r\nhello",
       "ProtocolError: response head too large"},
      {"the most header lines", kHead + repeated("A: b\r\n", kMaxHeaders - 1) + length + "\r\n\r\nhello", ""},
      {"one header line more", kHead + repeated("A: b\r\n", kMaxHeaders) + length + "\r\n\r\nhello",
       "ProtocolError: too many headers"},
      {"distinct names, one line more",
       [] {
         std::string many = kHead;
         for (size_t i = 0; i < kMaxHeaders; ++i)
           many += "h" + std::to_string(i) + ": v\r\n";
         return many + "Content-Length: 5\r\n\r\nhello";
       }(),
       "ProtocolError: too many headers"},
      {"a trailer of exactly the bound", chunked + fillerLines(maxBytes) + "\r\n", ""},
      {"a trailer one byte past the bound", chunked + fillerLines(maxBytes + 1) + "\r\n",
       "ProtocolError: trailer section too large"},
      {"the most trailer lines", chunked + repeated("T: v\r\n", kMaxHeaders) + "\r\n", ""},
      {"interim heads count against the bound",
       repeated("HTTP/1.1 100 Continue\r\n\r\n", maxBytes / 21 + 1) + kHead + length + "\r\n\r\nhello",
       "ProtocolError: response head too large"},
      {"one trailer line more", chunked + repeated("T: v\r\n", kMaxHeaders + 1) + "\r\n",
       "ProtocolError: too many trailer fields"},
  };
  expectHelloOrFailure(cases, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Deliveries, HeadBounds, testing::ValuesIn(test::kAllDeliveries), deliveryName);

// Lines at and just past the line limit, of every kind, delivered whole,
// one byte per read and at random splits: a line one byte too long fails
// however it arrives and whatever ends it, rather than being cut into two.
class LineLimit : public testing::TestWithParam<Delivery> {};

TEST_P(LineLimit, ALineOneBytePastTheLimitFailsWhereverItStands) {
  const size_t limit = static_cast<size_t>(kMaxLineLength);
  const std::string chunked = kHead + "Transfer-Encoding: chunked\r\n\r\n";
  // A chunk-size line of exactly `length` characters announcing 5 bytes.
  auto sizeLine = [](size_t length) { return std::string(length - 1, '0') + "5"; };
  const HelloCase cases[] = {
      {"a header line at the limit",
       kHead + "X: " + std::string(limit - 3, 'a') + "\r\nContent-Length: 5\r\n\r\nhello", ""},
      {"a header line past the limit",
       kHead + "X: " + std::string(limit - 2, 'a') + "\r\nContent-Length: 5\r\n\r\nhello",
       "ProtocolError: header line too long"},
      {"ended by a bare LF", kHead + "X: " + std::string(limit - 2, 'a') + "\nContent-Length: 5\r\n\r\nhello",
       "ProtocolError: header line too long"},
      {"ended by a bare CR", kHead + "X: " + std::string(limit - 2, 'a') + "\rContent-Length: 5\r\n\r\nhello",
       "ProtocolError: header line too long"},
      // Its rest would have been a header of its own.
      {"whose rest looks like a header",
       kHead + "X: " + std::string(limit - 2, 'a') + "Content-Length: 5\r\n\r\nhello",
       "ProtocolError: header line too long"},
      {"a status line at the limit",
       "HTTP/1.1 200 " + std::string(limit - 13, 's') + "\r\nContent-Length: 5\r\n\r\nhello", ""},
      {"a status line past the limit",
       "HTTP/1.1 200 " + std::string(limit - 12, 's') + "\r\nContent-Length: 5\r\n\r\nhello",
       "ProtocolError: status line too long"},
      {"a chunk-size line at the limit", chunked + sizeLine(limit) + "\r\nhello\r\n0\r\n\r\n", ""},
      {"a chunk-size line past the limit", chunked + sizeLine(limit + 1) + "\r\nhello\r\n0\r\n\r\n",
       "ProtocolError: chunk size line too long"},
      {"a chunk-size line of only zeros past the limit", chunked + std::string(limit + 1, '0') + "\r\n\r\n",
       "ProtocolError: chunk size line too long"},
      {"a trailer line at the limit",
       chunked + "5\r\nhello\r\n0\r\nT: " + std::string(limit - 3, 't') + "\r\n\r\n", ""},
      {"a trailer line past the limit",
       chunked + "5\r\nhello\r\n0\r\nT: " + std::string(limit - 2, 't') + "\r\n\r\n",
       "ProtocolError: trailer line too long"},
      {"a header line past the limit, then the end", kHead + "X: " + std::string(limit, 'a'),
       "ProtocolError: header line too long"},
  };
  expectHelloOrFailure(cases, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Deliveries, LineLimit, testing::ValuesIn(test::kAllDeliveries), deliveryName);

TEST(ParseResponse, ProgressIsReportedWithTotalProgressAndSpeed) {
  std::string body(10000, 'b');
  // The head comes in one read, the body in reads of 4000 and 6000 bytes.
  const std::string head = kHead + "Content-Length: 10000\r\n\r\n";
  Connection connection(test::fakeSocket(
      std::make_unique<FakeStream>(head + body, std::vector<size_t>{head.size(), head.size() + 4000})));
  std::vector<std::array<int64_t, 3>> calls;
  connection.progress.onProgressChanged = [&](int64_t total, int64_t progress, int64_t speed) {
    calls.push_back({total, progress, speed});
  };
  EXPECT_EQ(connection.read().bodyStream.readAll(), body);
  // The first read reports at once (no report yet); the rest come within the second.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], (std::array<int64_t, 3>{10000, 4000, 4000}));
  EXPECT_EQ(connection.progress.contentProgress, 10000);
  EXPECT_EQ(connection.progress.contentTotal, 10000);
}

TEST(Code, FirstThreeCharactersAsThreeDigits) {
  struct {
    const char* status;
    std::string expected;  // the code, or the failure
  } cases[] = {
      {"200 OK", "200"},
      {"2000 X", "200"},
      {"100 Continue", "100"},
      {"599 Last", "599"},
      // Three ASCII digits from 100 to 599, nothing else that reads as a number.
      {"+20 X", "ProtocolError: invalid status code: +20 X"},
      {"2_0 X", "ProtocolError: invalid status code: 2_0 X"},
      {"1_0 X", "ProtocolError: invalid status code: 1_0 X"},
      {"099 Low", "ProtocolError: invalid status code: 099 Low"},
      {"000", "ProtocolError: invalid status code: 000"},
      {"abc", "ValueError: invalid integer: abc"},
      {"20", "ProtocolError: invalid status code: 20"},
      {"", "ProtocolError: invalid status code: "},
      {"600", "ProtocolError: invalid status code: 600"},
      {"-20 X", "ProtocolError: invalid status code: -20 X"},
      {"-1 X", "ValueError: invalid integer: -1 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Response response;
    response.status = c.status;
    std::string got;
    std::string failure = failureOf([&] { got = std::to_string(code(response)); });
    EXPECT_EQ(failure.empty() ? got : failure, c.expected);
  }
}

TEST(ParseChunkSize, HexDigitsUpToAnExtension) {
  struct {
    std::string line;
    int64_t size;  // -1: fails
  } cases[] = {
      {"0", 0},
      {"a", 10},
      {"Ff", 255},
      {"10;name=value", 16},
      {";", 0},
      {"", 0},
      {"7fffffffffffffff", INT64_MAX},
      {"00000000000000000000001", 1},  // leading zeros do not overflow
      {"8000000000000000", -1},
      {"ffffffffffffffffff", -1},
      {"5 ", -1},
      {" 5", -1},
      {"-5", -1},
      {"0x5", -1},
      {"\r\n", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::optional<int64_t> size;
    std::string failure = failureOf([&] { size = parseChunkSize(c.line); });
    if (c.size < 0) {
      EXPECT_EQ(failure, "ProtocolError: Invalid chunk size: " + c.line);
    } else {
      EXPECT_EQ(failure, "");
      EXPECT_EQ(size, c.size);
    }
  }
}

TEST(BodyStream, AppendRewindAndReadAll) {
  BodyStream stream;
  stream.append("abc");
  char* room = stream.appendSpace(10);
  std::copy_n("defgh", 5, room);
  stream.commit(5);
  stream.append("");
  EXPECT_EQ(stream.view(), "abcdefgh");
  EXPECT_EQ(stream.readAll(), "abcdefgh");
  EXPECT_EQ(stream.readAll(), "");
  stream.rewind();
  EXPECT_EQ(stream.readAll(), "abcdefgh");
  stream.rewind();
  EXPECT_EQ(stream.takeAll().view(), "abcdefgh");
  EXPECT_EQ(stream.size(), 0u);
}

TEST(BodyStream, AnnouncedLengthsAreBelievedOnlyUpToABound) {
  BodyStream honest;
  honest.appendSpace(4000, 1 << 20);
  honest.commit(4000);
  EXPECT_GE(honest.capacity(), size_t{1} << 20);  // one reservation for the whole body

  BodyStream lying;
  lying.appendSpace(4000, int64_t{1} << 40);
  lying.commit(4000);
  EXPECT_LE(lying.capacity(), BodyStream::kMaxReserveAhead + 4000);
}

TEST(RecvFull, ALyingContentLengthReservesOnlyTheBound) {
  Connection connection = fakeConnection(kHead + "Content-Length: 1099511627776\r\n\r\nshort");
  ResponseReader reader(*connection.socket, -1, connection.progress);
  EXPECT_EQ(failureOf([&] { reader.read(true); }),
            "ProtocolError: Received length doesn't match expected length. Wanted 1099511627776 got: 5");
  EXPECT_EQ(reader.verdict(), ConnectionVerdict::close);
  EXPECT_LE(reader.body().capacity(), BodyStream::kMaxReserveAhead + 4000);
  EXPECT_EQ(reader.body().view(), "short");
}

}  // namespace
}  // namespace scrap
