// Placeholder until TLS connections are built: every https URL fails cleanly.
#include "net/tls.hpp"

namespace scrap {

void wrapConnectedSocket(const SslContext&, SocketObj&, SslHandshakeType, std::string_view, CallSite site) {
  raise(SslError("TLS connections are not available in this build"), site);
}

}  // namespace scrap
