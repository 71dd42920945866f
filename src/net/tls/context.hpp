// TLS client contexts and connections: the per-thread default context with
// its fixed settings and trusted CA certificates, the error text of the TLS
// library, the IP address literal test that decides whether a host name is
// sent and checked as a name or as an address, and the wrapping of a
// connected socket into a verified TLS socket (tls_socket.cpp), whose bytes
// then go through its TLS stream (tls_stream.hpp).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "net/tls/ca_search.hpp"
#include "net/tls/openssl.hpp"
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
using SslContext = std::shared_ptr<SslContextObj>;

// Only the version-flexible method is offered: the library negotiates the
// highest protocol both sides speak, within its own default limits.
enum class SslProtVersion { protSSLv23 };
enum class SslCVerifyMode { CVerifyNone, CVerifyPeer };

// TLS 1.2 and below: AEAD suites with forward secrecy only.
inline constexpr std::string_view kDefaultCipherList =
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:"
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384";
inline constexpr std::string_view kDefaultCipherSuites =
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

// Where trusted CA certificates are looked for, in order (ca_search.hpp says
// how each is searched). The sixth is the bundle of the Termux environment on
// Android.
inline constexpr std::array<std::string_view, 7> kCaLocations = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/usr/share/ssl/certs/ca-bundle.crt",
    "/etc/pki/tls/certs",
    "/data/data/com.termux/files/usr/etc/tls/cert.pem",
    "/system/etc/security/cacerts",
};

// The default context of this thread, created with newContext() and the
// settings above on the first call and kept until the process ends.
SslContext getDefaultSSL(CallSite site = {});

// A new client context. With empty caDir and caFile the trusted certificates
// come from the first of kCaLocations that loads (loadCaCertificates; IOError
// "No SSL/TLS CA certificates found." when none does); otherwise from the
// given file and directory, loaded at once (IOError "Failed to load SSL/TLS CA
// certificate(s)." for a file that is missing or holds no certificate).
// Refused settings raise SslError with the library's text (raiseSSLError).
SslContext newContext(SslProtVersion protVersion = SslProtVersion::protSSLv23,
                      SslCVerifyMode verifyMode = SslCVerifyMode::CVerifyPeer, std::string_view certFile = {},
                      std::string_view keyFile = {}, std::string_view cipherList = kDefaultCipherList,
                      std::string_view caDir = {}, std::string_view caFile = {},
                      std::string_view cipherSuites = kDefaultCipherSuites, CallSite site = {});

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

enum class SslHandshakeType { handshakeAsClient, handshakeAsServer };

// Makes the socket a TLS socket, once the context's trusted certificates are
// loaded (ensureTrustLoaded, whose IOError leaves the socket plain): its plain
// stream becomes a TLS stream, a new session of the context on the same
// descriptor, owned by the socket (and freed when it is closed). Wrapping a
// socket twice is an AssertionDefect; a session the library refuses raises
// SslError and leaves the socket plain.
void wrapSocket(const SslContext& context, SocketObj& socket, CallSite site = {});

// Turns a connected plain socket into a verified TLS socket (client role
// only): wraps it, sends the host name for SNI (not for address literals),
// completes the handshake with peer verification, then checks the peer's
// certificate against the host name, or against the address for an address
// literal; an empty host name gets no check. Raises SslError, or OSError for a
// connection lost during the handshake, or TimeoutError when the handshake
// does not end within `handshakeLimit`; the socket stays open for its owner
// to close.
void wrapConnectedSocket(const SslContext& context, SocketObj& socket, SslHandshakeType handshake,
                         std::string_view hostname, WaitLimit handshakeLimit = {}, CallSite site = {});

// Checks the peer's certificate of a TLS socket against a host name with
// certificateNamesHost. SslError "No SSL certificate found.", "SSL
// Certificate check failed.", or "SSL import failed" when the library cannot
// hand out the peer's certificate or read its names.
void checkCertName(SocketObj& socket, std::string_view hostname, CallSite site = {});

// 1 when the certificate names the host: one of its subjectAltName DNS names
// matches (wildcards by the library's rules) when it lists any DNS name or IP
// address there; otherwise its subject's common name. 0 when it does not, or
// when its subjectAltName extension cannot be read. LibraryError when the
// library lacks the entry points that read the extension.
int certificateNamesHost(X509* cert, std::string_view hostname, CallSite site = {});

// The same check for an address literal: the certificate must carry that
// address as an IP address identity; a name that spells it does not count.
void checkCertAddress(SocketObj& socket, std::string_view address, CallSite site = {});

}  // namespace scrap
