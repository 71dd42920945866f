// Downloads over TLS with the real binary: nginx on loopback with test
// certificates, the unchanged program trusting only the test CA and looking
// names up only in a private hosts file, both through private mounts.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/expected_report.hpp"
#include "support/nginx.hpp"
#include "support/process.hpp"
#include "support/sandbox.hpp"
#include "support/scripted_server.hpp"
#include "support/test_ca.hpp"
#include "support/tls_server.hpp"

namespace scrap::test {
namespace {

// nginx writes the server name the client sent (or "-" for none) into its
// access log, one line per request: port, request line, "sni=" and the name.
const std::string kSniLogFormat = "log_format sni '$server_port \"$request\" sni=$ssl_server_name';\n";
const std::string kSniLog = "access_log access.log sni;\n";

// Whether nginx's access log comes to hold `line`. nginx writes a request's
// line once the reply has gone out, so the program can be done before it is
// there: it is waited for, a few seconds at most.
bool accessLogHolds(const Nginx& nginx, const std::string& line) {
  for (int i = 0; i < 500; ++i) {
    if (nginx.accessLog().find(line) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class TlsDownload : public TestCaSuite {
 protected:
  void SetUp() override {
    if (!canMakeMountNamespaces()) GTEST_SKIP() << "no private mount namespaces here";
  }
  // An nginx speaking TLS with `identity`, serving a small page.
  static NginxOptions tlsServer(const TempDir& site, const CertificateFiles& identity,
                                std::string httpConfig = {}) {
    site.write("page.html", "<html><body><a href=\"/x\">x</a></body></html>\n");
    return {.root = site.path(),
            .serverConfig = kSniLog,
            .httpConfig = kSniLogFormat + httpConfig,
            .certificateFile = identity.cert,
            .keyFile = identity.key};
  }

  // Runs the program on `url`, trusting only the test CA, with localhost and
  // other.test on loopback and no other name known.
  ProcessResult run(const std::string& url) {
    std::vector<BindMount> mounts = trustOnly(ca());
    for (const BindMount& m : hostsOnly(dir_, "127.0.0.1 localhost\n127.0.0.1 other.test\n"))
      mounts.push_back(m);
    return runScrap(url + "\n", privateMounts(mounts), 30000);
  }

  static std::string prompt(const std::string& url) { return "URL:\ngiven url is: " + url + "\n"; }

  static void expectFailure(const ProcessResult& r, const std::string& url, const std::string& kind,
                            const std::string& message) {
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, prompt(url));
    const std::string tail = "\nError: unhandled exception: ";
    size_t at = r.err.rfind(tail);
    ASSERT_NE(at, std::string::npos) << r.err;
    std::string last = r.err.substr(at + tail.size());
    EXPECT_TRUE(last.ends_with(" [" + kind + "]\n")) << r.err;
    EXPECT_NE(last.find(message), std::string::npos) << r.err;
  }

 private:
  TempDir dir_;
};

TEST_F(TlsDownload, APageByNameSendsTheNameAndAPageByAddressDoesNot) {
  struct Case {
    Loopback family;
    std::string host;  // as written in the URL
    std::string sni;
    std::string scheme = "https";  // in any letter case
  };
  const Case cases[] = {
      {Loopback::ipv4, "localhost", "localhost"},
      {Loopback::ipv4, "127.0.0.1", "-"},
      {Loopback::ipv6, "[::1]", "-"},
      {Loopback::ipv4, "localhost", "localhost", "HTTPS"},
      {Loopback::ipv4, "localhost", "localhost", "hTtPs"},
  };
  for (const Case& c : cases) {
    TempDir site;
    NginxOptions options = tlsServer(site, ca().localhost);
    options.family = c.family;
    Nginx nginx(options);
    std::string url = c.scheme + "://" + c.host + ":" + std::to_string(nginx.port()) + "/page.html";
    SCOPED_TRACE(url);
    ProcessResult r = run(url);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with(prompt(url))) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(accessLogHolds(nginx, "\"GET /page.html HTTP/1.1\" sni=" + c.sni + "\n"))
        << nginx.accessLog();
  }
}

TEST_F(TlsDownload, CertificatesThatDoNotFitTheHostEndTheRunWithTheReraisedError) {
  struct Case {
    const CertificateFiles* identity;
    std::string host;
    std::string message;
  };
  const Case cases[] = {
      {&ca().otherHost, "localhost", "SSL Certificate check failed."},
      {&ca().localhost, "other.test", "SSL Certificate check failed."},
      {&ca().otherHost, "127.0.0.1", "SSL Certificate check failed."},
      // Their subjects say CN=localhost, but their alternative names do not.
      {&ca().otherHostLocalSubject, "localhost", "SSL Certificate check failed."},
      {&ca().addressOnly, "localhost", "SSL Certificate check failed."},
      {&ca().selfSigned, "localhost", "certificate verify failed"},
      {&ca().expired, "localhost", "certificate verify failed"},
  };
  for (const Case& c : cases) {
    TempDir site;
    Nginx nginx(tlsServer(site, *c.identity));
    std::string url = "https://" + c.host + ":" + std::to_string(nginx.port()) + "/page.html";
    SCOPED_TRACE(c.identity->cert + " for " + url);
    ProcessResult r = run(url);
    // The message names the host the certificate was checked against.
    expectFailure(r, url, "SslError",
                  c.message + " (TLS with " + c.host + " port " + std::to_string(nginx.port()) + ")");
    // The client closed the socket and raised the same error again: the
    // report shows where, inside the re-raise markers.
    size_t begin = r.err.find("[[reraised from:\n");
    ASSERT_NE(begin, std::string::npos) << r.err;
    size_t end = r.err.find("]]\n", begin);
    ASSERT_NE(end, std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" wrapConnectedSocket\n"), std::string::npos) << r.err;
    // Nothing was requested.
    EXPECT_EQ(nginx.accessLog().find("GET"), std::string::npos) << nginx.accessLog();
  }
}

TEST_F(TlsDownload, ACertificateWithoutAltNamesIsHeldToItsSubject) {
  TempDir site;
  Nginx nginx(tlsServer(site, ca().subjectOnly));
  std::string url = "https://localhost:" + std::to_string(nginx.port()) + "/page.html";
  ProcessResult r = run(url);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(prompt(url))) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(TlsDownload, AServerThatHangsUpDuringTheHandshakeEndsTheRunWithoutHanging) {
  const std::vector<std::vector<Step>> scripts = {
      {closeConnection()},
      {receive(5), closeConnection()},
      {receive(5), resetConnection()},
  };
  for (const std::vector<Step>& script : scripts) {
    ScriptedServer server(script);
    std::string url = "https://localhost:" + std::to_string(server.port()) + "/";
    ProcessResult r = run(url);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, prompt(url));
    // The library's text for a connection that ended, or the system's for one
    // that was reset.
    bool ssl = r.err.ends_with(" [SslError]\n"), os = r.err.ends_with(" [OSError]\n");
    EXPECT_TRUE(ssl || os) << r.err;
    EXPECT_NE(r.err.find("[[reraised from:\n"), std::string::npos) << r.err;
    EXPECT_TRUE(server.finish());
  }
}

TEST_F(TlsDownload, ARedirectFromHttpToHttpsOnTheSameHostOpensATlsConnection) {
  TempDir site;
  site.write("page.html", "<html><body><a href=\"/x\">x</a></body></html>\n");
  // nginx's main server is the plain one and redirects to a TLS server beside
  // it, on a port chosen beforehand.
  const std::string tlsPort = std::to_string(unusedPort(Loopback::ipv4));
  Nginx nginx({.root = site.path(),
               .serverConfig = kSniLog + "location = /start { return 301 https://localhost:" + tlsPort +
                               "/page.html; }\n",
               .httpConfig = kSniLogFormat + "server { listen 127.0.0.1:" + tlsPort + " ssl; " + kSniLog +
                             " root " + site.path() + "; ssl_certificate " + ca().localhost.cert +
                             "; ssl_certificate_key " + ca().localhost.key + "; }\n"});
  std::string url = "http://localhost:" + std::to_string(nginx.port()) + "/start";
  ProcessResult r = run(url);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(prompt(url))) << r.out;
  EXPECT_TRUE(accessLogHolds(nginx, std::to_string(nginx.port()) + " \"GET /start HTTP/1.1\" sni=-\n"))
      << nginx.accessLog();
  EXPECT_TRUE(accessLogHolds(nginx, tlsPort + " \"GET /page.html HTTP/1.1\" sni=localhost\n"))
      << nginx.accessLog();
}

// A body read to the end of the connection is whole only when the server
// ended the TLS session with its close notification: a TCP close without one
// (the library reports an unexpected end) or a reset may have cut it. Bodies
// with a length or chunks know their end and fail when cut, however the
// connection ends; once whole, how it ends no longer matters.
TEST_F(TlsDownload, ABodyCutShortFailsAndOnlyAClosedSessionEndsABodyWithoutLength) {
  const std::string page = "<html><body><div><a href=\"/whole\">whole</a></div></body></html>\n";
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const std::string cutLength =
      "Received length doesn't match expected length. Wanted 1000 got: " + std::to_string(page.size());
  const std::string cutChunk = "Server terminated connection prematurely";
  char sizeLine[32];
  snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", page.size());
  struct Case {
    const char* name;
    std::string reply;
    const char* end;   // how the server ends the connection
    std::string kind;  // "" when the page is read
    std::string message = "";
  };
  const Case cases[] = {
      {"to the end, close notification", ok + "\r\n" + page, "close-notify", ""},
      {"to the end, no close notification", ok + "\r\n" + page, "drop", "SslError",
       "unexpected eof while reading"},
      {"to the end, reset", ok + "\r\n" + page, "reset", "OSError", strerror(ECONNRESET)},
      {"a length, close notification", ok + "Content-Length: 1000\r\n\r\n" + page, "close-notify",
       "ProtocolError", cutLength},
      {"a length, no close notification", ok + "Content-Length: 1000\r\n\r\n" + page, "drop", "ProtocolError",
       cutLength},
      {"a length, reset", ok + "Content-Length: 1000\r\n\r\n" + page, "reset", "ProtocolError", cutLength},
      {"chunks, close notification", ok + "Transfer-Encoding: chunked\r\n\r\n3e8\r\n" + page, "close-notify",
       "ProtocolError", cutChunk},
      {"chunks, no close notification", ok + "Transfer-Encoding: chunked\r\n\r\n3e8\r\n" + page, "drop",
       "ProtocolError", cutChunk},
      {"chunks, reset", ok + "Transfer-Encoding: chunked\r\n\r\n3e8\r\n" + page, "reset", "ProtocolError",
       cutChunk},
      {"a whole length, no close notification",
       ok + "Content-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page, "drop", ""},
      {"whole chunks, no close notification",
       ok + "Transfer-Encoding: chunked\r\n\r\n" + sizeLine + page + "\r\n0\r\n\r\n", "drop", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir files;
    files.write("reply", c.reply);
    TlsServer server(ca().localhost, std::string("reply:") + c.end + ":" + files.path() + "/reply");
    std::string url = "https://localhost:" + std::to_string(server.port()) + "/page";
    ProcessResult r = run(url);
    if (c.kind.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, prompt(url) + expectedReport(page));
    } else {
      expectFailure(r, url, c.kind, c.message);
    }
    EXPECT_TRUE(server.waitFor("replied\n")) << server.log();
  }
}

// A kept TLS connection that the server ends after a reply, however it ends
// it: the next request of the redirect, sent on it, meets the end before any
// byte of a response and goes out once more on a new connection.
TEST_F(TlsDownload, AKeptConnectionTheServerEndedIsDialledAgain) {
  const std::string page = "<html><body><div><a href=\"/next\">next</a></div></body></html>\n";
  TempDir files;
  files.write("moved", "HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n");
  files.write("page",
              "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page);
  for (const char* end : {"close-notify", "drop", "reset"}) {
    SCOPED_TRACE(end);
    TlsServer server(ca().localhost,
                     std::string("reply:") + end + ":" + files.path() + "/moved," + files.path() + "/page");
    std::string url = "https://localhost:" + std::to_string(server.port()) + "/";
    ProcessResult r = run(url);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, prompt(url) + expectedReport(page));
    // The redirect on the first connection, the page on the second.
    EXPECT_TRUE(server.waitFor("sni localhost\nreplied\nsni localhost\nreplied\n")) << server.log();
    EXPECT_EQ(server.log(), "sni localhost\nreplied\nsni localhost\nreplied\n");
  }
}

}  // namespace
}  // namespace scrap::test
