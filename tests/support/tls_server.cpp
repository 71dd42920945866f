/*
 * Runs the Python TLS server as a child process, learns its port from the PORT line it prints and
 * treats the output after that line as the session log.
 */
#include "support/tls_server.hpp"

#include <signal.h>

#include <stdexcept>

namespace scrap::test {

TlsServer::TlsServer(const CertificateFiles& identity, std::string_view mode, Loopback family)
    : family_(family) {
  child_ = std::make_unique<Child>(
      std::vector<std::string>{"python3", std::string(SCRAP_SOURCE_DIR) + "/tests/support/tls_server.py",
                               identity.cert, identity.key, loopbackHost(family), std::string(mode)});
  const std::string prefix = "PORT ";
  // The newline is awaited too, so that the port number is not read half-written. For "PORT
  // 40123\n" start is 5, port_ becomes 40123 and logStart_ 11, just past the line.
  if (!child_->waitForOutput(prefix) || !child_->waitForOutput("\n"))
    throw std::runtime_error("the TLS test server did not start");
  size_t start = child_->output().find(prefix) + prefix.size();
  port_ = static_cast<uint16_t>(std::stoi(child_->output().substr(start)));
  logStart_ = child_->output().find('\n', start) + 1;
}

TlsServer::~TlsServer() {
  child_->signal(SIGTERM);
  child_->finish(10000);
}

bool TlsServer::waitFor(std::string_view text, int timeoutMs) {
  // Waiting on the whole output is enough: the "PORT" line never holds a
  // session's text.
  return child_->waitForOutput(text, timeoutMs);
}

std::string TlsServer::log() const {
  return child_->output().substr(logStart_);
}

}  // namespace scrap::test
