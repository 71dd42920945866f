// A TLS server for handshake tests: `openssl s_server` on 127.0.0.1 with a
// test certificate, answering HTTP GETs with its status page (-www). The
// server is stopped by its PID when the object goes away.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/test_ca.hpp"

namespace scrap::test {

class OpensslServer {
 public:
  // Starts the server on a free port and waits until it accepts. Throws
  // std::runtime_error when it does not start.
  explicit OpensslServer(const CertificateFiles& identity, const std::vector<std::string>& extraArgs = {});
  ~OpensslServer();
  OpensslServer(const OpensslServer&) = delete;
  OpensslServer& operator=(const OpensslServer&) = delete;

  int port() const { return port_; }

 private:
  std::unique_ptr<Child> child_;
  int port_ = 0;
};

}  // namespace scrap::test
