// Wrapping a connected socket for TLS: the handle, the server name, the
// handshake, and the check of the peer's certificate against the host.
#include <string>

#include "net/socket.hpp"
#include "net/tls.hpp"
#include "net/tls_stream.hpp"
#include "runtime/frames.hpp"

namespace scrap {
namespace {

// Frees the peer's certificate however the check ends.
struct PeerCertificate {
  X509* cert = nullptr;
  ~PeerCertificate() {
    if (cert) openssl.X509_free(cert);
  }
};

// The library hands out the peer's certificate through an entry point whose
// name changed between generations; without either name the check cannot run.
X509* peerCertificate(SocketObj& socket) {
  TlsStream* tls = socket.tls();
  SCRAP_ASSERT(tls && tls->handle(), "the certificate check runs on a wrapped socket");
  try {
    return SSL_get_peer_certificate(tls->handle());
  } catch (const LibraryError&) {
    raise(SslError("SSL import failed"));
  }
}

// The steps shared by the host-name and the address check; `matches` is the
// library's identity check, 1 for a match.
template <class Check>
void checkPeerIdentity(SocketObj& socket, Check matches) {
  PeerCertificate peer{peerCertificate(socket)};
  if (!peer.cert) raise(SslError("No SSL certificate found."));
  int result;
  try {
    result = matches(peer.cert);
  } catch (const LibraryError&) {
    raise(SslError("SSL import failed"));
  }
  if (result != 1) raise(SslError("SSL Certificate check failed."));
}

}  // namespace

void wrapSocket(const SslContext& context, SocketObj& socket, CallSite site) {
  SCRAP_FRAME("wrapSocket", site);
  SCRAP_ASSERT(!socket.tls(), "a socket is wrapped for TLS only once");
  SCRAP_ASSERT(context && context->context, "wrapping needs a TLS context");
  auto* plain = dynamic_cast<PlainStream*>(socket.stream.get());
  SCRAP_ASSERT(plain != nullptr, "only a plain connection is wrapped");
  socket.stream = TlsStream::wrap(context, *plain);
}

void wrapConnectedSocket(const SslContext& context, SocketObj& socket, SslHandshakeType handshake,
                         std::string_view hostname, CallSite site) {
  SCRAP_FRAME("wrapConnectedSocket", site);
  SCRAP_ASSERT(handshake == SslHandshakeType::handshakeAsClient, "only the client side of TLS is built");
  wrapSocket(context, socket);
  // An address literal is no server name (RFC 6066 section 3): it is neither
  // sent nor checked as one.
  const bool isAddress = isIpAddress(hostname);
  const std::string host(hostname);
  SSL* handle = socket.tls()->handle();
  if (!host.empty() && !isAddress) SSL_set_tlsext_host_name(handle, host.c_str());
  openssl.ERR_clear_error();
  int result = openssl.SSL_connect(handle);
  socketError(socket, result);
  if (host.empty()) return;
  if (isAddress)
    checkCertAddress(socket, host);
  else
    checkCertName(socket, host);
}

void checkCertName(SocketObj& socket, std::string_view hostname, CallSite site) {
  SCRAP_FRAME("checkCertName", site);
  const std::string host(hostname);
  checkPeerIdentity(socket, [&](X509* cert) {
    return openssl.X509_check_host(cert, host.c_str(), host.size(), kX509CheckFlagAlwaysCheckSubject,
                                   nullptr);
  });
}

void checkCertAddress(SocketObj& socket, std::string_view address, CallSite site) {
  SCRAP_FRAME("checkCertAddress", site);
  const std::string text(address);
  checkPeerIdentity(socket, [&](X509* cert) { return X509_check_ip_asc(cert, text.c_str(), 0); });
}

}  // namespace scrap
