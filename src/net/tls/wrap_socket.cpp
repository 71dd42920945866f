// Wrapping a connected socket for TLS: the handle, the server name, the
// handshake, and the check of the peer's certificate against the host.
#include <string>

#include "net/plain_stream.hpp"
#include "net/socket.hpp"
#include "net/tls/context.hpp"
#include "net/tls/stream.hpp"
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
X509* peerCertificate(TlsStream& stream) {
  SCRAP_ASSERT(stream.handle(), "the certificate check runs on an open session");
  try {
    return SSL_get_peer_certificate(stream.handle());
  } catch (const LibraryError&) {
    raise(SslError("SSL import failed"));
  }
}

// The steps shared by the host-name and the address check; `matches` is the
// library's identity check, 1 for a match.
template <class Check>
void checkPeerIdentity(TlsStream& stream, Check matches) {
  PeerCertificate peer{peerCertificate(stream)};
  if (!peer.cert) raise(SslError("No SSL certificate found."));
  int result;
  try {
    result = matches(peer.cert);
  } catch (const LibraryError&) {
    raise(SslError("SSL import failed"));
  }
  if (result != 1) raise(SslError("SSL Certificate check failed."));
}

// Frees the decoded subjectAltName extension however the walk ends.
struct AltNames {
  const AltNameEntryPoints& library;
  GENERAL_NAMES* names = nullptr;
  ~AltNames() {
    if (names) library.GENERAL_NAMES_free(names);
  }
};

enum class ServerAltNames { none, some, unreadable };

// Whether the certificate lists a DNS name or an IP address among its
// alternative names. An extension that is there but does not decode (or
// appears twice) is unreadable: what it would have listed is unknown.
ServerAltNames serverAltNames(X509* cert) {
  const AltNameEntryPoints& library = altNameEntryPoints();
  int critical = -1;
  AltNames alt{library, static_cast<GENERAL_NAMES*>(
                            library.X509_get_ext_d2i(cert, kNidSubjectAltName, &critical, nullptr))};
  if (!alt.names) return critical == -1 ? ServerAltNames::none : ServerAltNames::unreadable;
  // The stack functions take any stack, as the library's typed wrappers
  // hand them one.
  const auto* stack = reinterpret_cast<const OPENSSL_STACK*>(alt.names);
  for (int i = 0, count = library.OPENSSL_sk_num(stack); i < count; ++i) {
    auto* name = static_cast<const GENERAL_NAME*>(library.OPENSSL_sk_value(stack, i));
    int type = -1;
    if (name) library.GENERAL_NAME_get0_value(name, &type);
    if (type == kGenDns || type == kGenIpAdd) return ServerAltNames::some;
  }
  return ServerAltNames::none;
}

}  // namespace

int certificateNamesHost(X509* cert, std::string_view hostname, CallSite site) {
  SCRAP_FRAME("certificateNamesHost", site);
  // A certificate that names its server in subjectAltName is held to those
  // names alone (RFC 6125 section 6.4.4): a subject that says otherwise is
  // not a second identity. Only a certificate without such names falls back
  // on its subject's common name, as the library does by default.
  // The library reads a name that starts with a dot as "any name below this
  // domain"; a host is one name, and a certificate for a sub-domain is not
  // one for it.
  if (hostname.starts_with('.')) return 0;
  const std::string host(hostname);
  switch (serverAltNames(cert)) {
    case ServerAltNames::unreadable:
      return 0;
    case ServerAltNames::some:
      return openssl.X509_check_host(cert, host.c_str(), host.size(), kX509CheckFlagNeverCheckSubject,
                                     nullptr);
    case ServerAltNames::none:
      break;
  }
  return openssl.X509_check_host(cert, host.c_str(), host.size(), 0, nullptr);
}

TlsStream& wrapSocket(const SslContext& context, SocketObj& socket, CallSite site) {
  SCRAP_FRAME("wrapSocket", site);
  SCRAP_ASSERT(context && context->context, "wrapping needs a TLS context");
  ensureTrustLoaded(*context);
  // Only the plain stream gives its descriptor up; a TLS stream keeps it.
  FileDescriptor descriptor = socket.stream->handOverDescriptor();
  SCRAP_ASSERT(descriptor.valid(), "a socket is wrapped for TLS only once");
  std::unique_ptr<TlsStream> tls;
  try {
    tls = TlsStream::wrap(context, descriptor);
  } catch (...) {
    socket.stream = std::make_unique<PlainStream>(std::move(descriptor));
    throw;
  }
  TlsStream& stream = *tls;
  socket.stream = std::move(tls);
  return stream;
}

void wrapConnectedSocket(const SslContext& context, SocketObj& socket, SslHandshakeType handshake,
                         std::string_view hostname, WaitLimit handshakeLimit, CallSite site) {
  SCRAP_FRAME("wrapConnectedSocket", site);
  SCRAP_ASSERT(handshake == SslHandshakeType::handshakeAsClient, "only the client side of TLS is built");
  handshakeAndVerify(wrapSocket(context, socket), hostname, handshakeLimit);
}

void handshakeAndVerify(TlsStream& stream, std::string_view hostname, WaitLimit handshakeLimit) {
  // An address literal is no server name (RFC 6066 section 3): it is neither
  // sent nor checked as one.
  const bool isAddress = isIpAddress(hostname);
  const std::string host(hostname);
  if (!host.empty() && !isAddress) SSL_set_tlsext_host_name(stream.handle(), host.c_str());
  int result = tlsConnect(stream, handshakeLimit);
  stream.raiseFailure(result, false, -1, kNoSocketFlags);
  if (host.empty()) return;
  if (isAddress)
    checkCertAddress(stream, host);
  else
    checkCertName(stream, host);
}

void checkCertName(TlsStream& stream, std::string_view hostname, CallSite site) {
  SCRAP_FRAME("checkCertName", site);
  checkPeerIdentity(stream, [&](X509* cert) { return certificateNamesHost(cert, hostname); });
}

void checkCertAddress(TlsStream& stream, std::string_view address, CallSite site) {
  SCRAP_FRAME("checkCertAddress", site);
  const std::string text(address);
  checkPeerIdentity(stream, [&](X509* cert) { return X509_check_ip_asc(cert, text.c_str(), 0); });
}

}  // namespace scrap
