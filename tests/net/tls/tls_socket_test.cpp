// TLS sockets against real TLS peers on loopback: the server name and the
// certificate checks of the wrapping, handshakes that fail or are cut off,
// reads and writes through the TLS connection, the errors of failed TLS
// calls, and the close notification with its SIGPIPE handling.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "net/socket.hpp"
#include "net/tls/context.hpp"
#include "net/tls/stream.hpp"
#include "support/openssl_server.hpp"
#include "support/process.hpp"
#include "support/scripted_server.hpp"
#include "support/test_ca.hpp"
#include "support/tls_server.hpp"
#include "support/tls_suite.hpp"

namespace scrap {
namespace {

using namespace std::chrono_literals;
using test::CertificateFiles;
using test::Loopback;
using test::ScriptedServer;
using test::TestCa;
using test::TlsServer;

struct Failure {
  std::string kind;
  std::string message;
};

// The kind and message of the error `action` raises; none when it raises none.
std::optional<Failure> failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return Failure{e.kindName(), e.message()};
  }
  return std::nullopt;
}

std::string patternBytes(size_t count, size_t from = 0) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<char>((from + i) % 251);
  return bytes;
}

// The TLS stream a wrapped socket reads through; null for a plain one.
TlsStream* tlsOf(const Socket& socket) {
  return dynamic_cast<TlsStream*>(socket->stream.get());
}

class TlsSocket : public test::TlsSuite {
 protected:
  // A TLS connection to the server, checked against `name`.
  static Socket connect(const std::string& host, uint16_t port, std::string_view name) {
    Socket socket = dial(host, port);
    wrapConnectedSocket(context(), *socket, SslHandshakeType::handshakeAsClient, name);
    return socket;
  }
  static Socket connect(const TlsServer& server, std::string_view name) {
    return connect(server.host(), server.port(), name);
  }

  // A connection whose handshake is expected to fail: the error, with the
  // socket closed again the way its owner would.
  static std::optional<Failure> failedWrap(const std::string& host, uint16_t port, std::string_view name,
                                           bool* skipShutdown = nullptr) {
    Socket socket = dial(host, port);
    std::optional<Failure> failure = failureOf(
        [&] { wrapConnectedSocket(context(), *socket, SslHandshakeType::handshakeAsClient, name); });
    if (skipShutdown) *skipShutdown = tlsOf(socket)->skipShutdown();
    EXPECT_EQ(failureOf([&] { close(*socket); }), std::nullopt);
    EXPECT_EQ(tlsOf(socket)->handle(), nullptr);
    return failure;
  }
};

bool operator==(const Failure& a, const Failure& b) {
  return a.kind == b.kind && a.message == b.message;
}
std::ostream& operator<<(std::ostream& out, const Failure& f) {
  return out << f.kind << ": " << f.message;
}

TEST_F(TlsSocket, NamesAreSentForSniAndCheckedAndBytesMoveBothWays) {
  struct Case {
    Loopback family;
    std::string name;
    std::string sni;  // as the server saw it, "-" for none
  };
  const Case cases[] = {
      {Loopback::ipv4, "localhost", "localhost"},
      {Loopback::ipv4, "LocalHost", "LocalHost"},  // names compare without case
      {Loopback::ipv4, "127.0.0.1", "-"},          // an address: no SNI, the IP identity
      {Loopback::ipv6, "::1", "-"},
      {Loopback::ipv4, "", "-"},  // no name: nothing sent, nothing checked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("name \"" + c.name + "\"");
    TlsServer server(ca().localhost, "echo", c.family);
    Socket socket = connect(server, c.name);
    ASSERT_NE(tlsOf(socket), nullptr);
    EXPECT_EQ(tlsOf(socket)->context(), context());
    EXPECT_NE(tlsOf(socket)->handle(), nullptr);
    send(*socket, "ping\r\nsecond\n");
    EXPECT_EQ(recvLine(*socket), "ping");
    EXPECT_EQ(recvLine(*socket), "second");
    close(*socket);
    EXPECT_EQ(tlsOf(socket)->handle(), nullptr);
    EXPECT_TRUE(isClosed(*socket));
    EXPECT_TRUE(server.waitFor("client close_notify\n")) << server.log();
    EXPECT_EQ(server.log(), "sni " + c.sni + "\nclient close_notify\n");
  }
}

TEST_F(TlsSocket, TheSocketOwnsItsSessionAndClosesItOnceWhenDropped) {
  // Dropped without a close: the close notification goes out once, then the
  // descriptor is closed. A session moved out of the socket goes with its new
  // owner; the moved-from stream closes nothing.
  for (bool moveOut : {false, true}) {
    SCOPED_TRACE(moveOut ? "moved out of the socket" : "dropped with the socket");
    TlsServer server(ca().localhost, "echo");
    int before = test::openDescriptorCount();
    {
      Socket socket = connect(server, "localhost");
      send(*socket, "ping\n");
      EXPECT_EQ(recvLine(*socket), "ping");
      if (moveOut) {
        TlsStream moved(std::move(*tlsOf(socket)));
        EXPECT_TRUE(moved.isOpen());
        EXPECT_FALSE(tlsOf(socket)->isOpen());
        EXPECT_EQ(tlsOf(socket)->handle(), nullptr);
        EXPECT_TRUE(isClosed(*socket));
      }
    }
    EXPECT_EQ(test::openDescriptorCount(), before);
    EXPECT_TRUE(server.waitFor("client close_notify\n")) << server.log();
    EXPECT_EQ(server.log(), "sni localhost\nclient close_notify\n");
  }
}

TEST_F(TlsSocket, CertificatesThatDoNotNameTheHostOrDoNotVerifyAreRefused) {
  struct Case {
    const CertificateFiles* identity;
    std::string name;
    std::string message;  // the whole message, or a part of it for library texts
    bool handshakeDone;   // the handshake went through and only the name check failed
  };
  const std::string mismatch = "SSL Certificate check failed.";
  const Case cases[] = {
      {&ca().localhost, "other.test", mismatch, true},
      {&ca().otherHost, "localhost", mismatch, true},
      {&ca().otherHost, "127.0.0.1", mismatch, true},  // the address must be an IP identity
      {&ca().localhost, "127.0.0.2", mismatch, true},
      {&ca().localhost, "localhost.", mismatch, true},
      {&ca().localhost, "sub.localhost", mismatch, true},
      {&ca().otherHost, ".test", mismatch, true},  // its DNS name is below that, not it
      {&ca().selfSigned, "localhost", "certificate verify failed", false},
      {&ca().expired, "localhost", "certificate verify failed", false},
      {&ca().selfSigned, "127.0.0.1", "certificate verify failed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identity->cert + " as \"" + c.name + "\"");
    TlsServer server(*c.identity, "echo");
    bool skipShutdown = false;
    std::optional<Failure> failure = failedWrap(server.host(), server.port(), c.name, &skipShutdown);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind, "SslError");
    if (c.handshakeDone) {
      EXPECT_EQ(failure->message, c.message);
      // The session was up: closing it sent the close notification.
      EXPECT_FALSE(skipShutdown);
      EXPECT_TRUE(server.waitFor("client close_notify\n")) << server.log();
    } else {
      // The library's own text, passed on unchanged.
      EXPECT_NE(failure->message.find(c.message), std::string::npos) << failure->message;
      EXPECT_TRUE(failure->message.starts_with("error:")) << failure->message;
      EXPECT_TRUE(skipShutdown);
      EXPECT_TRUE(server.waitFor("handshake-failed")) << server.log();
    }
  }
}

TEST_F(TlsSocket, TheSubjectsCommonNameCountsOnlyWithoutDnsOrAddressAltNames) {
  // Every certificate below says CN=localhost in its subject.
  struct Case {
    const CertificateFiles* identity;
    std::string name;
    bool accepted;
  };
  const Case cases[] = {
      {&ca().otherHostLocalSubject, "localhost", false},  // its DNS name is other.test
      {&ca().otherHostLocalSubject, "other.test", true},
      {&ca().localhost, "localhost", true},
      {&ca().addressOnly, "localhost", false},  // an address identity is an identity too
      {&ca().addressOnly, "127.0.0.1", true},
      {&ca().subjectOnly, "localhost", true},  // no alternative names: the subject decides
      {&ca().subjectOnly, "LOCALHOST", true},
      {&ca().subjectOnly, "other.test", false},
      {&ca().subjectOnly, "127.0.0.1", false},  // an address needs an IP identity
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identity->cert + " as \"" + c.name + "\"");
    TlsServer server(*c.identity, "echo");
    std::optional<Failure> failure = failedWrap(server.host(), server.port(), c.name);
    if (c.accepted)
      EXPECT_EQ(failure, std::nullopt);
    else
      EXPECT_EQ(failure, (Failure{"SslError", "SSL Certificate check failed."}));
  }
}

TEST_F(TlsSocket, AServerWithoutACertificateIsRefused) {
  // Anonymous key exchange, allowed on both sides only for this test.
  SslContext anonymous = newContext(SslProtVersion::protSSLv23, SslCVerifyMode::CVerifyPeer, "", "",
                                    "aNULL:@SECLEVEL=0", "", ca().bundle);
  test::OpensslServer server(ca().localhost, {"-nocert", "-tls1_2", "-cipher", "aNULL:@SECLEVEL=0"});
  for (std::string name : {"localhost", "127.0.0.1"}) {
    Socket socket = dial("127.0.0.1", static_cast<uint16_t>(server.port()));
    EXPECT_EQ(failureOf([&] {
                wrapConnectedSocket(anonymous, *socket, SslHandshakeType::handshakeAsClient, name);
              }),
              (Failure{"SslError", "No SSL certificate found."}));
    close(*socket);
  }
}

TEST_F(TlsSocket, AHandshakeThatThePeerCutsOffFailsWithoutHanging) {
  // The peer goes away at every point of the handshake it can: before the
  // client's hello, after a part of it, with a reset; or answers in plain
  // text. Each is an error, either the library's or the closed connection's.
  struct Case {
    const char* what;
    std::vector<test::Step> script;
    std::vector<Failure> allowed;  // messages may be library texts: matched as parts
  };
  const Failure eof{"OSError",
                    "Additional info: IO error has occurred because an EOF was observed that "
                    "violates the protocol"};
  const Failure prematurely{"SslError", "TLS/SSL connection failed to initiate, socket closed prematurely."};
  const Failure unexpectedEof{"SslError", "unexpected eof while reading"};
  const Failure reset{"OSError",
                      "Connection reset by peer\nAdditional info: IO error has occurred in the BIO layer"};
  const Case cases[] = {
      {"closes at once", {test::closeConnection()}, {eof, prematurely, unexpectedEof}},
      {"closes after 5 bytes",
       {test::receive(5), test::closeConnection()},
       {eof, prematurely, unexpectedEof}},
      {"resets", {test::receive(5), test::resetConnection()}, {reset, unexpectedEof}},
      {"answers in plain text",
       {test::receive(5), test::sendBytes("HTTP/1.1 400 Bad Request\r\n\r\n"), test::closeConnection()},
       {{"SslError", "wrong version number"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server(c.script);
    std::optional<Failure> failure = failedWrap(server.host(), server.port(), "localhost");
    ASSERT_TRUE(failure.has_value());
    bool matches = false;
    for (const Failure& allowed : c.allowed)
      matches = matches || (failure->kind == allowed.kind &&
                            failure->message.find(allowed.message) != std::string::npos);
    EXPECT_TRUE(matches) << *failure;
    EXPECT_TRUE(server.finish());
  }
}

TEST_F(TlsSocket, LargeTransfersArriveWholeAndInOrder) {
  {
    TlsServer server(ca().localhost, "count:10000000");
    Socket socket = connect(server, "localhost");
    send(*socket, patternBytes(10'000'000));
    EXPECT_EQ(recvLine(*socket), "received 10000000 pattern ok");
    close(*socket);
    EXPECT_TRUE(server.waitFor("client close_notify\n")) << server.log();
  }
  {
    TlsServer server(ca().localhost, "send-close:5000000");
    Socket socket = connect(server, "localhost");
    // Reads of every size cross the TLS records and the 4000-byte buffer.
    std::string received;
    for (int64_t size = 1; received.size() < 5'000'000; size = size * 3 % 9001 + 1) {
      std::string piece = recv(*socket, size);
      if (piece.empty()) break;
      received += piece;
    }
    EXPECT_EQ(received.size(), 5'000'000u);
    EXPECT_TRUE(received == patternBytes(5'000'000));
    // The server's close notification reads as the end of the stream.
    EXPECT_EQ(recv(*socket, 100), "");
    EXPECT_EQ(recvLine(*socket), "");
    EXPECT_FALSE(tlsOf(socket)->skipShutdown());
    close(*socket);
    EXPECT_TRUE(server.waitFor("client close_notify\n")) << server.log();
  }
}

TEST_F(TlsSocket, DeadlinesCountBytesTheTlsConnectionHoldsDecrypted) {
  // One 10000-byte record: a small receive refills the buffer with 4000
  // bytes of it and the rest waits inside the TLS connection, where polling
  // the descriptor would not see it. The server sends nothing more until the
  // client closes.
  TlsServer server(ca().localhost, "send:10000");
  Socket socket = connect(server, "localhost");
  std::string received = recv(*socket, 100, 5000);
  received += recv(*socket, 3900, 5000);
  received += recv(*socket, 6000, 5000);
  EXPECT_EQ(received, patternBytes(10000));
  EXPECT_EQ(failureOf([&] { recv(*socket, 1, 100); }),
            (Failure{"TimeoutError", "Call to 'recv' timed out. (reading from " + server.host() + " port " +
                                         std::to_string(server.port()) + ")"}));
  close(*socket);
  EXPECT_TRUE(server.waitFor("client close_notify\n")) << server.log();
}

TEST_F(TlsSocket, FailedTlsCallsRaiseTheErrorOfTheirKind) {
  {
    SCOPED_TRACE("a record that does not decrypt");
    TlsServer server(ca().localhost, "garbage");
    Socket socket = connect(server, "localhost");
    // The library leaves no error code for this failure; its text tells it.
    std::optional<Failure> failure = failureOf([&] { recvLine(*socket); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind, "SslError");
    EXPECT_NE(failure->message.find("bad record mac"), std::string::npos) << failure->message;
    EXPECT_TRUE(tlsOf(socket)->skipShutdown());
    close(*socket);
    // The client told the server why it gave up.
    EXPECT_TRUE(server.waitFor("alert bad record mac")) << server.log();
  }
  {
    SCOPED_TRACE("the same through recv");
    TlsServer server(ca().localhost, "garbage");
    Socket socket = connect(server, "localhost");
    std::optional<Failure> failure = failureOf([&] { recv(*socket, 10); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind, "SslError");
    EXPECT_NE(failure->message.find("bad record mac"), std::string::npos) << failure->message;
    close(*socket);
  }
  {
    SCOPED_TRACE("the peer ends the connection without a close notification");
    TlsServer server(ca().localhost, "drop");
    Socket socket = connect(server, "localhost");
    // The library answers such a read with 0, which is the end of the stream;
    // the session is broken then, so closing sends nothing and raises nothing.
    // Later reads find the end again, not a failure of the spent session.
    EXPECT_EQ(recvLine(*socket), "");
    EXPECT_EQ(recv(*socket, 10), "");
    EXPECT_TRUE(tlsOf(socket)->skipShutdown());
    // An end that may have cut the data fails when an orderly one is asked for.
    std::optional<Failure> cut = failureOf([&] { recv(*socket, 10, -1, kToTheOrderlyEnd); });
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->kind, "SslError");
    EXPECT_NE(cut->message.find("unexpected eof while reading"), std::string::npos) << cut->message;
    EXPECT_EQ(failureOf([&] { close(*socket); }), std::nullopt);
  }
  {
    SCOPED_TRACE("the peer ends the session with its close notification");
    TlsServer server(ca().localhost, "send-close:5");
    Socket socket = connect(server, "localhost");
    EXPECT_EQ(recv(*socket, 10, -1, kToTheOrderlyEnd), patternBytes(5));
    EXPECT_EQ(recv(*socket, 10, -1, kToTheOrderlyEnd), "");  // orderly: no failure
    EXPECT_EQ(recv(*socket, 10, -1, kToTheOrderlyEnd), "");
    close(*socket);
    EXPECT_TRUE(server.waitFor("client close_notify\n")) << server.log();
  }
  {
    SCOPED_TRACE("the peer resets the connection");
    TlsServer server(ca().localhost, "reset");
    Socket plain = connect(server, "localhost");
    Socket graceful = connect(server, "localhost");
    EXPECT_EQ(failureOf([&] { recv(*plain, 10, -1, kNoSocketFlags); }),
              (Failure{"OSError",
                       "Connection reset by peer\nAdditional info: IO error has occurred in the BIO layer"}));
    EXPECT_TRUE(tlsOf(plain)->skipShutdown());
    // Under graceful-disconnect a reset reads as the end of the stream.
    EXPECT_EQ(recvLine(*graceful), "");
    EXPECT_TRUE(tlsOf(graceful)->skipShutdown());
    close(*plain);
    close(*graceful);
  }
  {
    SCOPED_TRACE("nothing to read on a non-blocking descriptor");
    TlsServer server(ca().localhost, "echo");
    Socket socket = connect(server, "localhost");
    ASSERT_EQ(fcntl(socket->fd(), F_SETFL, fcntl(socket->fd(), F_GETFL) | O_NONBLOCK), 0);
    EXPECT_EQ(failureOf([&] { recv(*socket, 1); }), (Failure{"SslError", "Not enough data on socket."}));
    int64_t result = tlsOf(socket)->read(socket->buffer, 1);
    EXPECT_EQ(failureOf([&] { tlsOf(socket)->raiseFailure(result, true, -1, kNoSocketFlags); }),
              std::nullopt);
    EXPECT_FALSE(tlsOf(socket)->skipShutdown());
    close(*socket);
  }
  {
    SCOPED_TRACE("a close notification where data was expected");
    TlsServer server(ca().localhost, "send-close:0");
    Socket socket = connect(server, "localhost");
    int64_t result = tlsOf(socket)->read(socket->buffer, kSocketBufferSize);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(failureOf([&] { tlsOf(socket)->raiseFailure(result, false, -1, kNoSocketFlags); }),
              (Failure{"SslError", "TLS/SSL connection failed to initiate, socket closed prematurely."}));
    EXPECT_TRUE(tlsOf(socket)->skipShutdown());
    close(*socket);
    EXPECT_TRUE(server.waitFor("client eof\n")) << server.log();
  }
  {
    SCOPED_TRACE("a successful call");
    TlsServer server(ca().localhost, "echo");
    Socket socket = connect(server, "localhost");
    EXPECT_EQ(failureOf([&] { tlsOf(socket)->raiseFailure(1, false, -1, kNoSocketFlags); }), std::nullopt);
    close(*socket);
  }
}

// Waits until the peer's reset has reached the descriptor and takes it as the
// pending socket error, the way a failed earlier write would have: the next
// write on it breaks the pipe (EPIPE and SIGPIPE).
bool takeReset(int fd) {
  for (int i = 0; i < 500; ++i) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
    if (error == ECONNRESET) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

bool sigpipePending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

bool sigpipeBlocked() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGPIPE) == 1;
}

TEST_F(TlsSocket, ClosingAfterThePeerWentAwayNeverDeliversSigpipe) {
  // SIGPIPE would end this process: the close notification must not let it
  // through, and must leave the signal mask as it found it.
  struct sigaction previous;
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &byDefault, &previous);
  struct Case {
    bool blockedBefore;
    SocketFlags flags;
    std::optional<Failure> failure;
  };
  const Case cases[] = {
      {false, kGracefulDisconnect, std::nullopt},
      {false, kNoSocketFlags,
       Failure{"OSError", "Broken pipe\nAdditional info: IO error has occurred in the BIO layer"}},
      {true, kGracefulDisconnect, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.blockedBefore ? "blocked" : "not blocked") +
                 (c.flags.gracefulDisconnect ? ", graceful" : ""));
    TlsServer server(ca().localhost, "reset");
    Socket socket = connect(server, "localhost");
    ASSERT_TRUE(takeReset(socket->fd()));
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    if (c.blockedBefore) pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    EXPECT_EQ(failureOf([&] { close(*socket, c.flags); }), c.failure);
    EXPECT_TRUE(isClosed(*socket));
    EXPECT_EQ(tlsOf(socket)->handle(), nullptr);
    EXPECT_EQ(sigpipeBlocked(), c.blockedBefore);
    // A SIGPIPE that was blocked already is the owner's to take.
    EXPECT_EQ(sigpipePending(), c.blockedBefore);
    if (c.blockedBefore) {
      timespec now{};
      EXPECT_EQ(sigtimedwait(&pipe, nullptr, &now), SIGPIPE);
      pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    }
  }
  sigaction(SIGPIPE, &previous, nullptr);
}

TEST_F(TlsSocket, ASocketIsWrappedOnceAndItsSessionClosedOnlyOnceItIsUp) {
  // Wrapped but never through a handshake: closing sends nothing at all.
  ScriptedServer server({test::readToEnd()});
  Socket socket = dial(server.host(), server.port());
  wrapSocket(context(), *socket);
  ASSERT_NE(tlsOf(socket), nullptr);
  std::optional<Failure> twice = failureOf([&] { wrapSocket(context(), *socket); });
  ASSERT_TRUE(twice.has_value());
  EXPECT_EQ(twice->kind, "AssertionDefect");
  EXPECT_NE(twice->message.find("a socket is wrapped for TLS only once"), std::string::npos);
  close(*socket);
  EXPECT_EQ(tlsOf(socket)->handle(), nullptr);
  EXPECT_TRUE(server.finish());
  EXPECT_EQ(server.requests(0), std::vector<std::string>{""});
}

}  // namespace
}  // namespace scrap
