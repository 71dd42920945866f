// A TLS server on loopback whose sessions the tests can observe: the Python
// script tls_server.py beside this file, run with a test certificate. It
// reports on its output the server name each client sent and how each
// session ended (see the script for its modes). Stopped by its PID when the
// object goes away.
//
//   TlsServer server(ca.localhost, "echo");
//   ... dial + wrapConnectedSocket(..., "localhost") ...
//   EXPECT_TRUE(server.waitFor("sni localhost\n"));
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/process.hpp"
#include "support/scripted_server.hpp"
#include "support/test_ca.hpp"

namespace scrap::test {

class TlsServer {
 public:
  // Starts the server and waits until it listens. Throws std::runtime_error
  // when it does not start.
  TlsServer(const CertificateFiles& identity, std::string_view mode, Loopback family = Loopback::ipv4);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  std::string host() const { return loopbackHost(family_); }
  uint16_t port() const { return port_; }
  // Waits until the server's output (everything after its "PORT" line) holds
  // `text`; false after the timeout.
  bool waitFor(std::string_view text, int timeoutMs = 10000);
  // The server's output after its "PORT" line, so far.
  std::string log() const;

 private:
  std::unique_ptr<Child> child_;
  Loopback family_;
  uint16_t port_ = 0;
  size_t logStart_ = 0;
};

}  // namespace scrap::test
