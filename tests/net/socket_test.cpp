// The socket layer against scripted servers on loopback: connecting, the
// exact results of recv and recvLine at every read boundary, large and
// failing sends, disconnections, deadlines and use after close.
#include "net/socket.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "fakes/fake_stream.hpp"
#include "net/plain_stream.hpp"
#include "support/process.hpp"
#include "support/sandbox.hpp"
#include "support/scripted_server.hpp"

namespace scrap {
namespace {

using namespace std::chrono_literals;
using test::Delivery;
using test::Loopback;
using test::ScriptedServer;

template <class E, class F>
std::optional<E> raised(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e;
  }
  return std::nullopt;
}

Socket dialServer(const ScriptedServer& server) {
  return dial(server.host(), server.port());
}

// Every line until the end of the stream, the final "" included.
std::vector<std::string> allLines(SocketObj& socket, int64_t maxLength = 1000000) {
  std::vector<std::string> lines;
  for (int i = 0; i < 100; ++i) {
    lines.push_back(recvLine(socket, -1, kGracefulDisconnect, maxLength));
    if (lines.back().empty()) break;
  }
  return lines;
}

TEST(Dial, ConnectsOverBothLoopbackFamilies) {
  for (Loopback family : {Loopback::ipv4, Loopback::ipv6}) {
    SCOPED_TRACE(test::loopbackHost(family));
    ScriptedServer server({test::expect("ping\n"), test::sendBytes("pong\r\n")}, {.family = family});
    Socket socket = dialServer(server);
    EXPECT_EQ(socket->family, family == Loopback::ipv4 ? AddressFamily::ipv4 : AddressFamily::ipv6);
    EXPECT_EQ(socket->socketType, SockType::stream);
    EXPECT_EQ(socket->protocol, Protocol::tcp);
    EXPECT_NE(dynamic_cast<PlainStream*>(socket->stream.get()), nullptr);  // not wrapped for TLS
    send(*socket, "ping\n");
    EXPECT_EQ(recvLine(*socket), "pong");
    EXPECT_EQ(recvLine(*socket), "");
    close(*socket);
    EXPECT_TRUE(isClosed(*socket));
    EXPECT_TRUE(server.finish());
    EXPECT_EQ(server.failures(), "");
  }
}

TEST(Dial, RefusedAddressRaisesItsTextWithTheHostAndPortAndLeavesNoDescriptor) {
  int before = test::openDescriptorCount();
  for (Loopback family : {Loopback::ipv4, Loopback::ipv6}) {
    uint16_t port = test::unusedPort(family);
    std::optional<OSError> e = raised<OSError>([&] { dial(test::loopbackHost(family), port); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), ECONNREFUSED);
    EXPECT_EQ(e->message(), std::string(strerror(ECONNREFUSED)) + " (connecting to " +
                                test::loopbackHost(family) + " port " + std::to_string(port) + ")");
  }
  EXPECT_EQ(test::openDescriptorCount(), before);
}

TEST(Dial, UnresolvableHostsNameTheHostAndTheResolverText) {
  const std::string why = gai_strerror(EAI_NONAME);
  const struct {
    std::string host, message;
  } cases[] = {
      {"", "could not resolve an empty host name: " + why},
      // An embedded NUL must not let the resolver look up the part before it.
      {std::string("127.0.0.1\0.example", 18),
       "could not resolve host " + std::string("127.0.0.1\0.example", 18) + ": " + why},
  };
  for (const auto& c : cases) {
    std::optional<OSError> e = raised<OSError>([&] { dial(c.host, 80); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), c.message);
    // The resolver's text is all there is to say: no stale errno line.
    EXPECT_EQ(e->infoBreak(), std::string::npos);
    ASSERT_FALSE(e->trace().empty());
    EXPECT_STREQ(e->trace().back().procName, "dial");
  }
}

// Runs the dial probe with a private hosts file; its report lines.
std::string probe(std::string_view hostsLines, const std::string& host, uint16_t port) {
  test::TempDir dir;
  std::vector<std::string> argv = test::privateMounts(test::hostsOnly(dir, hostsLines));
  argv.insert(argv.end(), {std::string(SCRAP_TEST_BIN_DIR) + "/dial_probe", host, std::to_string(port)});
  test::ProcessResult r = test::runProcess(argv, "", 30000);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

TEST(Dial, TriesTheResolverAddressesInOrderWithOneDescriptorPerFamily) {
  if (!test::canMakeMountNamespaces()) GTEST_SKIP() << "no private mount namespaces here";
  // Both families: the first address (::1) refuses, 127.0.0.1 answers.
  {
    ScriptedServer server({test::expect("ping\n"), test::sendBytes("from ipv4\n")});
    EXPECT_EQ(probe("::1 both.test\n127.0.0.1 both.test\n", "both.test", server.port()),
              "order ::1 127.0.0.1\nconnected ipv4\nreply from ipv4\nstreams ipv4=1 ipv6=1\nleaked 0\n");
    EXPECT_EQ(server.failures(), "");
  }
  // One family twice: the descriptor refused by 127.0.0.1 connects to 127.0.0.2.
  {
    ScriptedServer server({test::expect("ping\n"), test::sendBytes("from .2\n")}, {.address = "127.0.0.2"});
    EXPECT_EQ(probe("127.0.0.1 two.test\n127.0.0.2 two.test\n", "two.test", server.port()),
              "order 127.0.0.1 127.0.0.2\nconnected ipv4\nreply from .2\nstreams ipv4=1 ipv6=0\nleaked 0\n");
    EXPECT_EQ(server.failures(), "");
  }
  // Every address refuses: the last refusal's text, nothing left open.
  uint16_t refused = test::unusedPort(Loopback::ipv4);
  EXPECT_EQ(probe("::1 both.test\n127.0.0.1 both.test\n", "both.test", refused),
            "order ::1 127.0.0.1\nerror OSError: Connection refused (connecting to both.test port " +
                std::to_string(refused) + ")\nstreams ipv4=1 ipv6=1\nleaked 0\n");
  // A name the hosts file lacks: the host and the resolver's text.
  EXPECT_EQ(probe("127.0.0.1 other.test\n", "missing.test", 80),
            std::string("order\nerror OSError: could not resolve host missing.test: ") +
                gai_strerror(EAI_NONAME) + "\nstreams ipv4=0 ipv6=0\nleaked 0\n");
}

TEST(Recv, ReturnsWhatArrivedBeforeTheEndAndThenNothing) {
  ScriptedServer server({test::sendBytes("0123456789")});
  Socket socket = dialServer(server);
  EXPECT_EQ(recv(*socket, 0), "");
  EXPECT_EQ(recv(*socket, 4000), "0123456789");
  EXPECT_EQ(recv(*socket, 4000), "");
  char block[16];
  EXPECT_EQ(recvInto(*socket, block, sizeof block), 0);
  close(*socket);
}

TEST(Recv, CountedReceivesSpanRefillsAndShareTheBufferWithLines) {
  std::string body(4500, '\0');
  std::mt19937 random(7);
  for (char& c : body)
    c = static_cast<char>(random());
  for (Delivery delivery : test::kAllDeliveries) {
    SCOPED_TRACE(toString(delivery));
    std::string reply = "head\r\n" + body + "tail\n";
    ScriptedServer server({test::sendAs(delivery, reply, 3)});
    Socket socket = dialServer(server);
    EXPECT_EQ(recvLine(*socket), "head");
    EXPECT_EQ(recv(*socket, 4000), body.substr(0, 4000));
    std::string block(400, '\0');
    ASSERT_EQ(recvInto(*socket, block.data(), 400), 400);
    EXPECT_EQ(block, body.substr(4000, 400));
    EXPECT_EQ(recv(*socket, 100), body.substr(4400));
    EXPECT_EQ(recvLine(*socket), "tail");
    EXPECT_EQ(recv(*socket, 10), "");
    close(*socket);
  }
}

TEST(RecvSome, BufferedBytesFirstThenLargeBlocksStraightIntoPlace) {
  std::string body(10000, '\0');
  for (size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>(i % 251);
  // The first read brings 100 bytes: the line and the start of the body.
  auto stream = std::make_unique<test::FakeStream>("line\r\n" + body + "tail", std::vector<size_t>{100});
  test::FakeStream& fake = *stream;
  Socket socket = test::fakeSocket(std::move(stream));
  EXPECT_EQ(recvLine(*socket), "line");
  EXPECT_EQ(fake.largestAsk(), kSocketBufferSize);
  std::string got(20000, '\0');
  // Only what the buffer holds, without another read.
  EXPECT_EQ(recvSome(*socket, got.data(), 20000), 94);
  EXPECT_EQ(fake.reads(), 1u);
  // Then one read straight into place, asking for no more than wanted.
  EXPECT_EQ(recvSome(*socket, got.data() + 94, 9906), 9906);
  EXPECT_EQ(fake.reads(), 2u);
  EXPECT_EQ(fake.largestAsk(), 9906);
  EXPECT_EQ(got.substr(0, 10000), body);
  EXPECT_EQ(fake.unread(), "tail");
  // A small receive goes through the buffer.
  char small[2];
  EXPECT_EQ(recvSome(*socket, small, 2), 2);
  EXPECT_EQ(std::string(small, 2), "ta");
  EXPECT_EQ(fake.unread(), "");
  EXPECT_EQ(recv(*socket, 10), "il");
  EXPECT_EQ(recvSome(*socket, got.data(), 20000), 0);
}

struct LineCase {
  const char* name;
  std::string sent;  // then the server closes
  std::vector<std::string> lines;
  int64_t maxLength = 1000000;
};

std::vector<LineCase> lineCases() {
  using namespace std::string_literals;
  return {
      {"crlf", "abc\r\n", {"abc", ""}},
      {"lf", "abc\n", {"abc", ""}},
      {"bare cr", "abc\rx\r\n", {"abc", "x", ""}},
      {"empty line", "\r\n", {"\r\n", ""}},
      {"empty lines of each ending", "\r\n\n\r\r\n", {"\r\n", "\r\n", "\r\n", "\r\n", ""}},
      {"nothing", "", {""}},
      {"unterminated last line is dropped", "abc\r\nxyz", {"abc", ""}},
      {"cr at the end of the stream", "abc\r", {"abc", ""}},
      {"nul and high bytes are kept", "a\0b\xff\n"s, {"a\0b\xff"s, ""}},
      {"limit cuts after max + 1, the ending then ends an empty line",
       "abcdefgh\r\nij\n",
       {"abcd", "efgh", "\r\n", "ij", ""},
       3},
      {"limit with the ending right after", "abcd\r\nx\n", {"abcd", "\r\n", "x", ""}, 3},
      {"limit 0", "ab\n", {"a", "b", "\r\n", ""}, 0},
  };
}

TEST(RecvLine, LineTableAtEveryReadBoundary) {
  for (const LineCase& c : lineCases()) {
    for (Delivery delivery : test::kAllDeliveries) {
      SCOPED_TRACE(std::string(c.name) + ", " + toString(delivery));
      ScriptedServer server({test::sendAs(delivery, c.sent, 11)});
      Socket socket = dialServer(server);
      EXPECT_EQ(allLines(*socket, c.maxLength), c.lines);
      close(*socket);
      EXPECT_EQ(server.failures(), "");
    }
  }
}

TEST(RecvLine, OverlongLineComesBackInTwoParts) {
  std::string line(1000005, 'a');
  line[1000000] = 'b';
  ScriptedServer server({test::sendSplit(line + "\r\nnext\r\n", {1, 4000, 999999, 1000001, 1000002})});
  Socket socket = dialServer(server);
  EXPECT_EQ(recvLine(*socket), line.substr(0, 1000001));
  EXPECT_EQ(recvLine(*socket), "aaaa");
  EXPECT_EQ(recvLine(*socket), "next");
  EXPECT_EQ(recvLine(*socket), "");
  close(*socket);
}

TEST(RecvLine, ResetReadsAsTheEndUnderGracefulDisconnect) {
  ScriptedServer server({test::sendBytes("first\r\npartial"), test::pause(50ms), test::resetConnection()});
  Socket socket = dialServer(server);
  EXPECT_EQ(recvLine(*socket), "first");
  EXPECT_EQ(recvLine(*socket), "");  // the partial line goes with the connection
  EXPECT_EQ(recv(*socket, 10), "");
  close(*socket);
}

TEST(RecvLine, ResetWithoutGracefulDisconnectIsAnError) {
  for (bool lines : {true, false}) {
    ScriptedServer server({test::pause(30ms), test::resetConnection()});
    Socket socket = dialServer(server);
    std::optional<OSError> e = raised<OSError>([&] {
      if (lines)
        recvLine(*socket, -1, kNoSocketFlags);
      else
        recv(*socket, 10, -1, kNoSocketFlags);
    });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), ECONNRESET);
    EXPECT_EQ(e->message(), strerror(ECONNRESET));
    EXPECT_STREQ(e->trace().back().procName, lines ? "recvLine" : "recv");
    close(*socket);
  }
}

// The system reports a reset once; a receive that already holds bytes when
// it comes returns them, and the next receive reports the reset, instead of
// a later read finding what looks like an orderly end.
TEST(Recv, AResetAfterSomeBytesIsReportedByTheNextReceive) {
  for (int timeout : {-1, 5000}) {
    SCOPED_TRACE(timeout);
    ScriptedServer server({test::sendBytes("head\r\nbody"), test::pause(50ms), test::resetConnection()});
    Socket socket = dialServer(server);
    EXPECT_EQ(recvLine(*socket), "head");
    // The buffered "body", then the reset while asking for more.
    EXPECT_EQ(recv(*socket, 100, timeout, kNoSocketFlags), "body");
    std::optional<OSError> e = raised<OSError>([&] { recv(*socket, 100, timeout, kNoSocketFlags); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), ECONNRESET);
    EXPECT_EQ(recv(*socket, 100, timeout, kNoSocketFlags), "");  // reported once, then the end
    close(*socket);
  }
  {
    SCOPED_TRACE("under graceful-disconnect");
    ScriptedServer server({test::sendBytes("head\r\nbody"), test::pause(50ms), test::resetConnection()});
    Socket socket = dialServer(server);
    EXPECT_EQ(recvLine(*socket), "head");
    EXPECT_EQ(recv(*socket, 100), "body");
    EXPECT_EQ(recv(*socket, 100), "");
    close(*socket);
  }
  {
    SCOPED_TRACE("an orderly end asked for: the FIN of a plain stream is one");
    ScriptedServer server({test::sendBytes("body"), test::closeConnection()});
    Socket socket = dialServer(server);
    EXPECT_EQ(recv(*socket, 100, -1, kToTheOrderlyEnd), "body");
    EXPECT_EQ(recv(*socket, 100, -1, kToTheOrderlyEnd), "");
    close(*socket);
  }
}

TEST(Timeout, DeadlinesOfRecvAndReadLine) {
  ScriptedServer server({test::pause(300ms), test::sendBytes("hello\r\nrest")});
  Socket socket = dialServer(server);
  // The message names the peer the socket was dialled to.
  const std::string peer = " (reading from " + server.host() + " port " + std::to_string(server.port()) + ")";
  std::optional<TimeoutError> e = raised<TimeoutError>([&] { recv(*socket, 5, 30); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message(), "Call to 'recv' timed out." + peer);
  e = raised<TimeoutError>([&] { recvLine(*socket, 30); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message(), "Call to 'readLine' timed out." + peer);
  // The data arrives well within these deadlines.
  EXPECT_EQ(recvLine(*socket, 10000), "hello");
  EXPECT_EQ(recv(*socket, 4, 10000), "rest");
  // Timed receives end at the end of the stream like untimed ones.
  EXPECT_EQ(recv(*socket, 4, 10000), "");
  close(*socket);
}

TEST(Send, TenMegabytesThroughPartialWritesArriveOnceInOrder) {
  std::string data(10 << 20, '\0');
  std::mt19937 random(5);
  for (char& c : data)
    c = static_cast<char>(random());
  // A small receive window and a slow reader fill the send buffer; the send
  // timeout makes each blocked write return what it managed to write.
  ScriptedServer server({test::receive(data.size(), 16384, 50us)},
                        {.receiveBufferSize = 32768, .stepTimeout = 60000ms});
  Socket socket = dialServer(server);
  int sendBuffer = 32768;
  timeval timeout{0, 5000};
  ASSERT_EQ(setsockopt(socket->fd(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer), 0);
  ASSERT_EQ(setsockopt(socket->fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout), 0);
  send(*socket, data);
  close(*socket);
  ASSERT_TRUE(server.finish(60000ms));
  EXPECT_EQ(server.failures(), "");
  std::vector<std::string> got = server.requests(0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0] == data) << "received " << got[0].size() << " bytes, not the bytes sent";
}

TEST(Send, WouldBlockMoreThanTheRetryLimitIsAnError) {
  ScriptedServer server({test::pause(200ms)});
  Socket socket = dialServer(server);
  ASSERT_EQ(fcntl(socket->fd(), F_SETFL, fcntl(socket->fd(), F_GETFL) | O_NONBLOCK), 0);
  std::optional<OSError> e = raised<OSError>([&] { send(*socket, std::string(64 << 20, 'x')); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code(), EAGAIN);
  EXPECT_EQ(e->message(), std::string(strerror(EAGAIN)) + "\nAdditional info: Could not send all data.");
  EXPECT_STREQ(e->trace().back().procName, "send");
  close(*socket);
}

TEST(Send, ToAPeerThatWentAway) {
  for (SocketFlags flags : {kGracefulDisconnect, kNoSocketFlags}) {
    ScriptedServer server({test::resetConnection()});
    Socket socket = dialServer(server);
    EXPECT_EQ(recv(*socket, 10), "");  // the reset has arrived
    std::string data(1 << 20, 'x');
    if (flags.gracefulDisconnect) {
      send(*socket, data, flags);  // ends quietly; no SIGPIPE either
    } else {
      std::optional<OSError> e = raised<OSError>([&] { send(*socket, data, flags); });
      ASSERT_TRUE(e);
      EXPECT_TRUE(e->code() == EPIPE || e->code() == ECONNRESET) << e->message();
    }
    close(*socket);
  }
}

TEST(Close, UseAfterCloseIsADefectButBufferedBytesAreStillHandedOut) {
  ScriptedServer server({test::sendBytes("ab\r\ncd\r\n")});
  Socket socket = dialServer(server);
  // Once all 8 bytes wait in the kernel, one refill takes both lines.
  for (int available = 0, i = 0; available < 8 && i < 1000; ++i) {
    std::this_thread::sleep_for(1ms);
    ASSERT_EQ(ioctl(socket->fd(), FIONREAD, &available), 0);
  }
  EXPECT_EQ(recvLine(*socket), "ab");
  EXPECT_EQ(socket->fillLen - socket->readPos, 4);
  close(*socket);
  EXPECT_EQ(socket->fd(), osInvalidSocket);
  EXPECT_EQ(recvLine(*socket), "cd");
  std::optional<AssertionDefect> e = raised<AssertionDefect>([&] { recvLine(*socket); });
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->message().ends_with("Cannot `recv` on a closed socket")) << e->message();
  e = raised<AssertionDefect>([&] { recv(*socket, 1); });
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->message().ends_with("Cannot `recv` on a closed socket")) << e->message();
  e = raised<AssertionDefect>([&] { send(*socket, "x"); });
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->message().ends_with("Cannot `send` on a closed socket")) << e->message();
  EXPECT_STREQ(e->trace().back().procName, "send");
}

TEST(SocketError, PlainStreamOutcomes) {
  // A descriptor that is no socket: a receive on it fails with ENOTSOCK.
  PlainStream stream(FileDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC)));
  ASSERT_TRUE(stream.isOpen());
  EXPECT_NO_THROW(stream.raiseFailure(-1, false, ECONNRESET, kGracefulDisconnect));
  EXPECT_NO_THROW(stream.raiseFailure(-1, false, ENETRESET, kGracefulDisconnect));
  EXPECT_NO_THROW(stream.raiseFailure(0, false, ECONNREFUSED, kNoSocketFlags));
  EXPECT_NO_THROW(stream.raiseFailure(-1, true, EAGAIN, kNoSocketFlags));
  std::optional<OSError> e = raised<OSError>([&] { stream.raiseFailure(-1, false, EPIPE, kNoSocketFlags); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message(), strerror(EPIPE));
  // Without a code of its own nor a saved one, a fixed text.
  errno = 0;
  e = raised<OSError>([&] { getSocketError(stream); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code(), 0);
  EXPECT_EQ(e->message(), "Additional info: No valid socket error code available");
  // The code of the last failed read is kept for a later report.
  char byte;
  EXPECT_EQ(stream.read(&byte, 1), -1);
  errno = 0;
  EXPECT_EQ(getSocketError(stream), ENOTSOCK);
  e = raised<OSError>([&] { stream.raiseFailure(-1, false, -1, kNoSocketFlags); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code(), ENOTSOCK);
}

}  // namespace
}  // namespace scrap
