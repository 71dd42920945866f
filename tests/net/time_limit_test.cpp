// Time limits of the network calls: the limit of one call made from a
// deadline, connects and TLS handshakes under a limit (which must end as the
// unlimited calls do when the peer answers, and with the limit's own message
// when it does not), and reads whose limit carries a message.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>

#include "net/socket.hpp"
#include "net/tls/tls.hpp"
#include "net/wait_limit.hpp"
#include "support/failures.hpp"
#include "support/full_listener.hpp"
#include "support/process.hpp"
#include "support/scripted_server.hpp"
#include "support/test_ca.hpp"
#include "support/tls_server.hpp"
#include "support/tls_suite.hpp"

namespace scrap {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::failureOf;
using test::Loopback;
using test::ScriptedServer;

bool isBlocking(const SocketObj& socket) {
  return (fcntl(socket.fd(), F_GETFL) & O_NONBLOCK) == 0;
}

TEST(WaitLimit, TheNearerOfTheCallsOwnLimitAndWhatIsLeftOfTheDeadline) {
  const Deadline none;
  const Deadline far = Deadline::after(3'600'000, "far");
  const Deadline near = Deadline::after(200, "near");
  const Deadline passed = Deadline::after(0, "passed", Clock::now() - 1s);
  struct Case {
    const char* what;
    const Deadline& deadline;
    WaitLimit own;
    int64_t minMs, maxMs;
    std::string_view expired;
  };
  const Case cases[] = {
      {"neither", none, {}, -1, -1, ""},
      {"only its own", none, 500, 500, 500, ""},
      {"its own is nearer", far, 500, 500, 500, ""},
      {"the deadline is nearer", near, 500, 100, 200, "near"},
      {"only the deadline", near, {}, 100, 200, "near"},
      {"the deadline has passed", passed, 500, 0, 0, "passed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WaitLimit limit = waitUntil(c.deadline, c.own);
    EXPECT_GE(limit.ms, c.minMs);
    EXPECT_LE(limit.ms, c.maxMs);
    EXPECT_EQ(limit.expired, c.expired);
  }
  EXPECT_EQ(earlier(far, near).expired, "near");
  EXPECT_EQ(earlier(near, none).expired, "near");
  EXPECT_EQ(earlier(none, none).isSet(), false);
  EXPECT_FALSE(Deadline::after(-1, "never").isSet());
}

TEST(LimitedDial, ConnectsOrFailsAsWithoutALimitAndLeavesTheSocketBlocking) {
  int before = test::openDescriptorCount();
  for (Loopback family : {Loopback::ipv4, Loopback::ipv6}) {
    SCOPED_TRACE(test::loopbackHost(family));
    {
      ScriptedServer server({test::expect("ping\n"), test::sendBytes("pong\r\n")}, {.family = family});
      Socket socket = dial(server.host(), server.port(), Protocol::tcp, WaitLimit(5000, "too slow"));
      EXPECT_TRUE(isBlocking(*socket));
      send(*socket, "ping\n");
      EXPECT_EQ(recvLine(*socket), "pong");
      close(*socket);
    }
    // A refusal is the system's, found by the wait for the connect.
    uint16_t port = test::unusedPort(family);
    EXPECT_EQ(failureOf([&] { dial(test::loopbackHost(family), port, Protocol::tcp, 5000); }),
              std::string("OSError: ") + strerror(ECONNREFUSED) + " (connecting to " +
                  test::loopbackHost(family) + " port " + std::to_string(port) + ")");
  }
  EXPECT_EQ(test::openDescriptorCount(), before);
}

TEST(LimitedDial, AConnectThatIsNeitherAcceptedNorRefusedEndsAtTheLimit) {
  test::FullListener listener;
  int before = test::openDescriptorCount();
  struct Case {
    WaitLimit limit;
    std::string failure;
  };
  const Case cases[] = {
      {WaitLimit(200, "Connecting took too long."), "TimeoutError: Connecting took too long."},
      {WaitLimit(200), "TimeoutError: Call to 'connect' timed out."},
      {WaitLimit(0, "No time left."), "TimeoutError: No time left."},
  };
  const std::string place =
      " (connecting to " + listener.host() + " port " + std::to_string(listener.port()) + ")";
  for (const Case& c : cases) {
    Clock::time_point start = Clock::now();
    EXPECT_EQ(failureOf([&] { dial(listener.host(), listener.port(), Protocol::tcp, c.limit); }),
              c.failure + place);
    // Not a timing assertion: only that the limit, not the system's own
    // minutes-long connect timeout, ended the call.
    EXPECT_LT(Clock::now() - start, 20s);
  }
  EXPECT_EQ(test::openDescriptorCount(), before);
}

TEST(LimitedRead, TheLimitsMessageNamesWhatRanOut) {
  ScriptedServer server({test::pause(300ms), test::sendBytes("hello\r\nrest")});
  Socket socket = dial(server.host(), server.port());
  const std::string place =
      " (reading from " + server.host() + " port " + std::to_string(server.port()) + ")";
  EXPECT_EQ(failureOf([&] { recv(*socket, 5, WaitLimit(30, "Transfer took too long.")); }),
            "TimeoutError: Transfer took too long." + place);
  EXPECT_EQ(failureOf([&] { recvLine(*socket, WaitLimit(30, "Transfer took too long.")); }),
            "TimeoutError: Transfer took too long." + place);
  EXPECT_EQ(recvLine(*socket, WaitLimit(10000, "unused")), "hello");
  EXPECT_EQ(recv(*socket, 4, WaitLimit(10000, "unused")), "rest");
  close(*socket);
}

// TLS under time limits: the handshake, and reads that find the descriptor
// readable but not a whole record.
class LimitedTls : public test::TlsSuite {
 protected:
  // The failure of a handshake with the server under `limit` ("" when it
  // succeeds), the socket closed again afterwards.
  static std::string handshake(const std::string& host, uint16_t port, WaitLimit limit,
                               bool* blockingAfter = nullptr) {
    Socket socket = dial(host, port);
    std::string failure = failureOf([&] {
      wrapConnectedSocket(context(), *socket, SslHandshakeType::handshakeAsClient, "localhost", limit);
    });
    if (blockingAfter) *blockingAfter = isBlocking(*socket);
    if (failure.empty()) {
      send(*socket, "ping\n");
      EXPECT_EQ(recvLine(*socket, 5000), "ping");
    }
    EXPECT_EQ(failureOf([&] { close(*socket); }), "");
    return failure;
  }
};

TEST_F(LimitedTls, HandshakeEndsAsWithoutALimitWhenThePeerAnswers) {
  // Each peer is met once without a limit and once with a generous one: the
  // outcome must be the same, library texts included.
  struct Case {
    const char* what;
    std::function<std::pair<std::string, uint16_t>()> server;
  };
  std::unique_ptr<test::TlsServer> tls;
  std::unique_ptr<ScriptedServer> scripted;
  const Case cases[] = {
      {"a server for localhost",
       [&] {
         tls = std::make_unique<test::TlsServer>(ca().localhost, "echo");
         return std::pair{tls->host(), tls->port()};
       }},
      {"a self-signed server",
       [&] {
         tls = std::make_unique<test::TlsServer>(ca().selfSigned, "echo");
         return std::pair{tls->host(), tls->port()};
       }},
      {"a peer that answers in plain text",
       [&] {
         scripted = std::make_unique<ScriptedServer>(std::vector<test::Step>{
             test::receive(5), test::sendBytes("HTTP/1.1 400 Bad Request\r\n\r\n"), test::closeConnection()});
         return std::pair{scripted->host(), scripted->port()};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [host, port] = c.server();
    std::string unlimited = handshake(host, port, {});
    auto [host2, port2] = c.server();
    bool blocking = false;
    std::string limited = handshake(host2, port2, WaitLimit(10000, "Handshake took too long."), &blocking);
    EXPECT_EQ(limited, unlimited);
    EXPECT_TRUE(blocking);
  }
}

TEST_F(LimitedTls, HandshakeAPeerThatNeverAnswersEndsAtTheLimit) {
  ScriptedServer server({test::pause(10s)});
  bool blocking = false;
  Clock::time_point start = Clock::now();
  EXPECT_EQ(handshake(server.host(), server.port(), WaitLimit(200, "Handshake took too long."), &blocking),
            "TimeoutError: Handshake took too long.");
  EXPECT_LT(Clock::now() - start, 20s);
  EXPECT_TRUE(blocking);
}

// The peer sends the start of a record and no more: the descriptor is
// readable, but the record never completes. The read must end at the limit,
// as it would if nothing had come, and leave the descriptor blocking.
TEST_F(LimitedTls, AReadInsideARecordThatNeverCompletesEndsAtTheLimit) {
  test::TlsServer server(ca().localhost, "stall-in-record");
  Socket socket = dial(server.host(), server.port());
  wrapConnectedSocket(context(), *socket, SslHandshakeType::handshakeAsClient, "localhost");
  ASSERT_TRUE(server.waitFor("stalled\n")) << server.log();
  Clock::time_point start = Clock::now();
  // Raised by the TLS read inside the record, named by the socket.
  const std::string place =
      " (reading from " + server.host() + " port " + std::to_string(server.port()) + ")";
  EXPECT_EQ(failureOf([&] { recvLine(*socket, WaitLimit(300, "Transfer took too long.")); }),
            "TimeoutError: Transfer took too long." + place);
  EXPECT_EQ(failureOf([&] { recv(*socket, 100, WaitLimit(300)); }),
            "TimeoutError: Call to 'recv' timed out." + place);
  EXPECT_LT(Clock::now() - start, 20s);
  EXPECT_TRUE(isBlocking(*socket));
  EXPECT_EQ(failureOf([&] { close(*socket); }), "");
}

}  // namespace
}  // namespace scrap
