// Inside the TLS module: the client context's record and the loading of its
// trusted CA certificates, the error text of the TLS library, the IP address
// literal test that decides whether a host name is sent and checked as a name
// or as an address, and the steps of wrapping a connected socket
// (wrap_socket.cpp), whose bytes then go through its TLS stream (stream.hpp).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "net/tls/ca_search.hpp"
#include "net/tls/openssl.hpp"
#include "net/tls/tls.hpp"
#include "net/wait_limit.hpp"
#include "runtime/errors.hpp"

namespace scrap {

// One client context of the TLS library. Only contexts other than the
// default one are ever released; releasing frees the library's context.
struct SslContextObj {
  SSL_CTX* context = nullptr;
  // The trusted-certificate candidate that loaded (a bundle file, or a hash
  // directory written with a trailing "/"); for diagnostics.
  std::string caLocation;
  // Set while caLocation is a bundle that was only checked, not yet loaded:
  // the rest of the search that chose it, for ensureTrustLoaded.
  std::optional<CaSearch> pendingTrust;

  SslContextObj() = default;
  explicit SslContextObj(SSL_CTX* ctx) : context(ctx) {}
  ~SslContextObj() { SSL_CTX_free(context); }
  SslContextObj(const SslContextObj&) = delete;
  SslContextObj& operator=(const SslContextObj&) = delete;
};

// Loads a client certificate chain and its key into the context; with two
// empty names it does nothing.
void loadCertificates(SSL_CTX* ctx, std::string_view certFile, std::string_view keyFile, CallSite site = {});

// Gives the context the trusted CA certificates of the first candidate of
// `locations` that loads (CaSearch), and records it in caLocation; IOError
// "No SSL/TLS CA certificates found." when none does. A bundle file that
// looks loadable (caBundleLooksLoadable) is only chosen here: decoding a
// system bundle's hundred-odd certificates is most of a run's start-up, and a
// plain http page never needs them; ensureTrustLoaded loads it before the
// first connection. Every other candidate (a hash directory, whose
// certificates the library reads when it needs them, or a bundle in doubt) is
// loaded here, so one that fails is passed over at once, before the prompt.
void loadCaCertificates(SslContextObj& context, std::span<const std::string_view> locations);

// Whether a bundle's text would load, judged without loading it: its PEM
// armor is sound (pemArmorIsSound) and its first certificate decodes
// (firstPemCertificateDecodes). A load can still refuse a text it accepts,
// for a later block whose base64 is sound but whose content does not decode.
bool caBundleLooksLoadable(std::string_view text);

// Loads the bundle that loadCaCertificates chose but left unloaded; does
// nothing once the trusted certificates are in. Should the library refuse the
// bundle after all, the search goes on with the candidates after it, as it
// would have then; when none loads, IOError "No SSL/TLS CA certificates
// found." (on this call and every later one). Every connection made with the
// context calls it first (wrapSocket).
void ensureTrustLoaded(SslContextObj& context, CallSite site = {});

// Raises SslError: with `message` when given, else with the library's text
// for the last queued error ("No error reported." when the queue is empty).
// The handshake-failure and protocol-version codes of old libraries get a
// hint to upgrade in front.
[[noreturn]] void raiseSSLError(std::string_view message = {}, CallSite site = {});

// Whether the text is an IPv4 address (four dotted decimal groups of at most
// 255, no leading zeros) or an IPv6 address (hexadecimal groups of at most
// FFFF, eight of them or fewer with one "::", optionally ending in IPv4).
bool isIpAddress(std::string_view text);

struct SocketObj;
class TlsStream;

// Makes the socket a TLS socket, once the context's trusted certificates are
// loaded (ensureTrustLoaded, whose IOError leaves the socket plain): its plain
// stream hands its descriptor over to a TLS stream, a new session of the
// context on the same descriptor, owned by the socket (and freed when it is
// closed); returns that stream. Wrapping a socket twice is an
// AssertionDefect; a session the library refuses raises SslError and leaves
// the socket plain.
TlsStream& wrapSocket(const SslContext& context, SocketObj& socket, CallSite site = {});

// The rest of wrapConnectedSocket on a wrapped socket's stream: the server
// name, the handshake within `handshakeLimit`, and the check of the peer's
// certificate against `hostname`.
void handshakeAndVerify(TlsStream& stream, std::string_view hostname, WaitLimit handshakeLimit = {});

// Checks the peer's certificate of a TLS stream against a host name with
// certificateNamesHost. SslError "No SSL certificate found.", "SSL
// Certificate check failed.", or "SSL import failed" when the library cannot
// hand out the peer's certificate or read its names.
void checkCertName(TlsStream& stream, std::string_view hostname, CallSite site = {});

// 1 when the certificate names the host: one of its subjectAltName DNS names
// matches (wildcards by the library's rules) when it lists any DNS name or IP
// address there; otherwise its subject's common name. 0 when it does not, or
// when its subjectAltName extension cannot be read, or when the host starts
// with a dot (no host name does, and the library would take it for every name
// below that domain). LibraryError when the
// library lacks the entry points that read the extension.
int certificateNamesHost(X509* cert, std::string_view hostname, CallSite site = {});

// The same check for an address literal: the certificate must carry that
// address as an IP address identity; a name that spells it does not count.
void checkCertAddress(TlsStream& stream, std::string_view address, CallSite site = {});

}  // namespace scrap
