#include "support/openssl_server.hpp"

#include <signal.h>

#include <stdexcept>

namespace scrap::test {

OpensslServer::OpensslServer(const CertificateFiles& identity, const std::vector<std::string>& extraArgs) {
  std::vector<std::string> argv = {"openssl",     "s_server", "-accept",    "127.0.0.1:0", "-cert",
                                   identity.cert, "-key",     identity.key, "-www"};
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  child_ = std::make_unique<Child>(argv);
  // Port 0 lets the system choose; the server names the port it got on the
  // line "ACCEPT 127.0.0.1:PORT".
  const std::string prefix = "ACCEPT 127.0.0.1:";
  if (!child_->waitForOutput(prefix)) throw std::runtime_error("openssl s_server did not start");
  size_t start = child_->output().find(prefix) + prefix.size();
  // The rest of the line may come in a later read: keep reading (waiting
  // for a NUL byte, which the server never writes) until it is complete.
  for (int tries = 0; child_->output().find('\n', start) == std::string::npos; ++tries) {
    if (tries == 200) throw std::runtime_error("openssl s_server named no port");
    child_->waitForOutput(std::string_view("\0", 1), 50);
  }
  port_ = std::stoi(child_->output().substr(start));
}

OpensslServer::~OpensslServer() {
  child_->signal(SIGTERM);
  child_->finish(10000);
}

}  // namespace scrap::test
