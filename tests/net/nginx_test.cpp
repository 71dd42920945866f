// The nginx harness: it serves files and the configured locations over
// loopback (plain and TLS), and is gone once stopped by its PID.
#include "support/nginx.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "net/socket.hpp"
#include "support/process.hpp"

namespace scrap::test {
namespace {

// The whole response to a GET of `path` on a fresh connection.
std::string get(const Nginx& nginx, const std::string& path) {
  Socket socket = dial(nginx.host(), nginx.port());
  // The server has to close the connection after its reply, because the loop below knows the end
  // of the response only by the end of the stream.
  send(*socket, "GET " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  std::string response;
  // A block shorter than 4000 bytes does not end the loop, only an empty one does. The chunk
  // framing stays in the result.
  for (std::string block; !(block = recv(*socket, 4000)).empty();)
    response += block;
  close(*socket);
  return response;
}

TEST(NginxHarness, ServesFilesAndLocationsAndStopsByItsPid) {
  TempDir site;
  site.write("index.html", "<a href=\"x\">x</a>\n");
  site.write("chunked/page.html", "<p>chunked body</p>\n");
  Nginx nginx({.root = site.path(),
               .serverConfig = redirectLocation("/old", 301, "/index.html") +
                               replyLocation("/gone", 404, "not here\n") + chunkedLocation("/chunked/")});
  // The header is looked for anywhere in the response and the body at its end; the empty body of
  // /old matches any response. The chunk size is hexadecimal: 14 stands for the 20 bytes of the
  // paragraph and its line break.
  struct Case {
    std::string path, statusLine, header, body;
  } cases[] = {
      {"/index.html", "HTTP/1.1 200 OK\r\n", "Content-Length: 18\r\n", "<a href=\"x\">x</a>\n"},
      {"/old", "HTTP/1.1 301 Moved Permanently\r\n", "/index.html\r\n", ""},
      {"/gone", "HTTP/1.1 404 Not Found\r\n", "Content-Length: 9\r\n", "not here\n"},
      {"/chunked/page.html", "HTTP/1.1 200 OK\r\n", "Transfer-Encoding: chunked\r\n",
       "\r\n14\r\n<p>chunked body</p>\n\r\n0\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string response = get(nginx, c.path);
    EXPECT_TRUE(response.starts_with(c.statusLine)) << response;
    EXPECT_NE(response.find(c.header), std::string::npos) << response;
    EXPECT_TRUE(response.ends_with(c.body)) << response;
  }
  // Taken before the stop, so that the same process can be looked for afterwards.
  pid_t pid = nginx.pid();
  int status = nginx.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Signal 0 sends nothing and only asks whether the process exists. One that ended but was not
  // waited for would still be found, so this also shows that it was reaped.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_THROW(dial(nginx.host(), nginx.port()), OSError);
}

TEST(NginxHarness, ListensOnIpv6) {
  TempDir site;
  site.write("a.txt", "six\n");
  Nginx nginx({.root = site.path(), .family = Loopback::ipv6});
  EXPECT_EQ(nginx.host(), "::1");
  // The blank line that ends the headers is part of the match, so the body is exactly the file.
  EXPECT_TRUE(get(nginx, "/a.txt").ends_with("\r\n\r\nsix\n"));
}

TEST(NginxHarness, SpeaksTlsWithTheGivenCertificate) {
  TempDir dir;
  // The certificate is self-signed, and -nodes leaves the key without a passphrase.
  ProcessResult made =
      runProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                  "/CN=localhost", "-keyout", dir.path() + "/key.pem", "-out", dir.path() + "/cert.pem"},
                 "");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  dir.write("site/index.html", "secret\n");
  // The root is the site directory, so the key beside it is not among the files served.
  Nginx nginx({.root = dir.path() + "/site",
               .certificateFile = dir.path() + "/cert.pem",
               .keyFile = dir.path() + "/key.pem"});
  // The certificate serves as its own authority, and a failed verification ends the client with an
  // error. -quiet keeps session details out of the output, which therefore starts with the status
  // line.
  ProcessResult r =
      runProcess({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(nginx.port()), "-CAfile",
                  dir.path() + "/cert.pem", "-verify_return_error", "-quiet"},
                 "GET /index.html HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("HTTP/1.1 200 OK\r\n")) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with("\r\n\r\nsecret\n")) << r.out;
}

}  // namespace
}  // namespace scrap::test
