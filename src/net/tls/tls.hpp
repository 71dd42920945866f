// The TLS client, the one header of src/net/tls/ that the rest of the system
// includes: loading the TLS library, client contexts with their trusted CA
// certificates, and turning a connected socket into a verified TLS
// connection. The folder's other headers are its own: the library's entry
// points (openssl.hpp), the contexts' internals and the certificate checks
// (context.hpp), the TLS byte stream (stream.hpp), the bounded calls
// (wait.hpp), the CA search (ca_search.hpp) and the bundle scan
// (pem_text.hpp).
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "net/wait_limit.hpp"
#include "runtime/errors.hpp"

namespace scrap {

struct SocketObj;

// Opens libcrypto and libssl, resolves the table and the optional handshake
// state entry points, then initialises the library. Runs once; later calls
// do nothing. A library that does not open ends the process with
// "could not load: PATTERN" and a hint line, a missing required entry point
// with "could not import: NAME", both on standard error with status 1.
// Initialisation failures are raised (LibraryError, AssertionDefect).
void loadOpenSSL(CallSite site = {});

// One client context of the TLS library (context.hpp), shared by the
// connections made with it.
struct SslContextObj;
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

enum class SslHandshakeType { handshakeAsClient, handshakeAsServer };

// Turns a connected plain socket into a verified TLS socket (client role
// only): wraps it (wrapSocket), sends the host name for SNI (not for address
// literals), completes the handshake with peer verification, then checks the
// peer's certificate against the host name, or against the address for an
// address literal; an empty host name gets no check. Raises SslError, or
// OSError for a connection lost during the handshake, or TimeoutError when
// the handshake does not end within `handshakeLimit`; the socket stays open
// for its owner to close.
void wrapConnectedSocket(const SslContext& context, SocketObj& socket, SslHandshakeType handshake,
                         std::string_view hostname, WaitLimit handshakeLimit = {}, CallSite site = {});

}  // namespace scrap
