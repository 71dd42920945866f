// The TLS library (OpenSSL's libcrypto and libssl), opened by name at run time.
//
// `loadOpenSSL` (tls.hpp) opens both libraries at start-up, resolves the required entry
// points into the table `openssl`, and initialises the library. A missing
// library or required entry point ends the process there with a short report
// on standard error. The library is never linked and none of its headers is
// used: the few handle types are opaque structs of our own, and the function
// types below follow the library's C prototypes.
//
// Entry points that differ between library generations are reached through
// the optional lookups (`sslSymNullable`, `utilSymNullable`) and the wrappers
// at the end of this header, which pick whatever this library provides.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/tls/tls.hpp"
#include "runtime/errors.hpp"

namespace scrap {

// Opaque library handles; only pointers to them are ever used.
struct SSL;
struct SSL_CTX;
struct SSL_METHOD;
struct X509;
struct GENERAL_NAME;
struct GENERAL_NAMES;  // a stack of GENERAL_NAME entries
struct OPENSSL_STACK;  // any stack, as the stack functions take it
struct X509_STORE_CTX;
struct OPENSSL_INIT_SETTINGS;
struct BIO;

// The names the libraries are opened by: the pattern's alternatives in order,
// an empty alternative standing for the bare name.
inline constexpr std::string_view kLibCryptoPattern =
    "libcrypto.so(.3|.1.1|.1.0.2|.1.0.1|.1.0.0|.0.9.9|.0.9.8|.48|.47|.46|.45|.44|.43|.41|.39|.38|.10|)";
inline constexpr std::string_view kLibSslPattern =
    "libssl.so(.3|.1.1|.1.0.2|.1.0.1|.1.0.0|.0.9.9|.0.9.8|.48|.47|.46|.45|.44|.43|.41|.39|.38|.10|)";

// Expands the first "(a|b|...)" group of a pattern into one name per
// alternative, in order, expanding the result again while it holds a group.
// A pattern without a group is its own single candidate.
std::vector<std::string> libraryCandidates(std::string_view pattern);

// Values of the library's C interface used by this system.
inline constexpr int kSslVerifyNone = 0;
inline constexpr int kSslVerifyPeer = 1;
inline constexpr long kSslModeAutoRetry = 4;
inline constexpr int kSslFiletypePem = 1;
inline constexpr int kSslErrorNone = 0;
inline constexpr int kSslErrorSsl = 1;
inline constexpr int kSslErrorWantRead = 2;
inline constexpr int kSslErrorWantWrite = 3;
inline constexpr int kSslErrorWantX509Lookup = 4;
inline constexpr int kSslErrorSyscall = 5;
inline constexpr int kSslErrorZeroReturn = 6;
inline constexpr int kSslErrorWantConnect = 7;
inline constexpr int kSslErrorWantAccept = 8;
// X509_check_host: never let the subject's common name count.
inline constexpr unsigned kX509CheckFlagNeverCheckSubject = 0x20;
// The subjectAltName extension, and the kinds of name it lists that identify
// a server: a DNS name and an IP address.
inline constexpr int kNidSubjectAltName = 85;
inline constexpr int kGenDns = 2;
inline constexpr int kGenIpAdd = 7;

// Version numbers compared with getOpenSSLVersion(); some forks report
// 0x20000000, which counts as an old library wherever versions are compared.
inline constexpr unsigned long kOpenSsl111 = 0x10101000;
inline constexpr unsigned long kOpenSsl110 = 0x10100000;
inline constexpr unsigned long kOpenSslForkVersion = 0x20000000;

using SslVerifyCallback = int (*)(int preverifyOk, X509_STORE_CTX* storeContext);

// The required entry points, filled by loadOpenSSL() in the order listed.
struct OpenSslEntryPoints {
  // libcrypto
  unsigned long (*ERR_peek_last_error)();
  char* (*ERR_error_string)(unsigned long code, char* buffer);
  // libssl
  SSL_CTX* (*SSL_CTX_new)(const SSL_METHOD* method);
  int (*SSL_CTX_set_cipher_list)(SSL_CTX* ctx, const char* ciphers);
  long (*SSL_CTX_ctrl)(SSL_CTX* ctx, int command, long value, void* pointer);
  void (*SSL_CTX_set_verify)(SSL_CTX* ctx, int mode, SslVerifyCallback callback);
  int (*SSL_CTX_use_certificate_chain_file)(SSL_CTX* ctx, const char* file);
  int (*SSL_CTX_use_PrivateKey_file)(SSL_CTX* ctx, const char* file, int type);
  int (*SSL_CTX_check_private_key)(const SSL_CTX* ctx);
  int (*SSL_CTX_load_verify_locations)(SSL_CTX* ctx, const char* caFile, const char* caPath);
  // libcrypto
  void (*ERR_clear_error)();
  // libssl (the two X509_ functions are reached through it too)
  int (*SSL_shutdown)(SSL* ssl);
  int (*SSL_get_error)(const SSL* ssl, int result);
  void (*SSL_free)(SSL* ssl);
  SSL* (*SSL_new)(SSL_CTX* ctx);
  int (*SSL_set_fd)(SSL* ssl, int fd);
  long (*SSL_ctrl)(SSL* ssl, int command, long value, void* pointer);
  int (*SSL_connect)(SSL* ssl);
  int (*X509_check_host)(X509* cert, const char* name, size_t length, unsigned flags, char** peerName);
  void (*X509_free)(X509* cert);
  int (*SSL_accept)(SSL* ssl);
  int (*SSL_write)(SSL* ssl, const void* bytes, int count);
  int (*SSL_pending)(const SSL* ssl);
  int (*SSL_read)(SSL* ssl, void* buffer, int capacity);
};

// The function types of the entry points looked up where they are used
// (sslSymNullable, utilSymNullable), each named after the entry point; the
// older name that some are also looked up by takes the same type.
namespace entry {
// Initialisation: the current initialiser, and those of older libraries.
using OPENSSL_init_ssl = int (*)(uint64_t options, const OPENSSL_INIT_SETTINGS* settings);
using SSL_library_init = int (*)();
using SSL_load_error_strings = void (*)();
using ERR_load_BIO_strings = void (*)();
using OPENSSL_add_all_algorithms_conf = void (*)();
// Also SSLeay, SSLv23_method, SSL_state and SSL_get_peer_certificate.
using OpenSSL_version_num = unsigned long (*)();
using TLS_method = const SSL_METHOD* (*)();
using SSL_in_init = int (*)(const SSL* ssl);
using SSL_get1_peer_certificate = X509* (*)(const SSL* ssl);
using SSL_CTX_set_ciphersuites = int (*)(SSL_CTX* ctx, const char* suites);
using SSL_CTX_free = void (*)(SSL_CTX* ctx);
using X509_check_ip_asc = int (*)(X509* cert, const char* address, unsigned flags);
// The PEM reader of firstPemCertificateDecodes.
using BIO_new_mem_buf = BIO* (*)(const void* bytes, int length);
using BIO_free = int (*)(BIO* bio);
using PEM_read_bio = int (*)(BIO* bio, char** name, char** header, unsigned char** data, long* length);
using d2i_X509 = X509* (*)(X509** reuse, const unsigned char** bytes, long length);
using CRYPTO_free = void (*)(void* pointer, const char* file, int line);
using ERR_set_mark = int (*)();
using ERR_pop_to_mark = int (*)();
}  // namespace entry

// The process-wide table; all null until loadOpenSSL() has run.
extern OpenSslEntryPoints openssl;

// Whether loadOpenSSL() has filled the table.
bool openSslLoaded();

// Optional lookups: the name, then the alternate, in a second handle of the
// library (opened on first need from the same names), then both among the
// running program's own symbols. Null when all fail. sslSymNullable raises
// LibraryError "Could not load SSL using PATTERN" when libssl does not open;
// utilSymNullable then searches only the program's symbols.
void* sslSymNullable(std::string_view name, std::string_view alternate = {}, CallSite site = {});
void* utilSymNullable(std::string_view name, std::string_view alternate = {});

// OpenSSL_version_num() (or SSLeay() on libraries that only have that), 0
// when the library reports no version.
unsigned long getOpenSSLVersion();

// The version-flexible client method: TLS_method, else SSLv23_method.
// LibraryError "Could not load TLS_method nor SSLv23_method" without either.
const SSL_METHOD* loadPSSLMethod(CallSite site = {});

// Sets the TLS 1.3 cipher suites (libraries 1.1.1 and later); the library's
// result. LibraryError "could not find symbol: SSL_CTX_set_ciphersuites" when
// the entry point is missing.
int SSL_CTX_set_ciphersuites(SSL_CTX* ctx, const char* suites, CallSite site = {});

// SSL_CTX_ctrl(ctx, 33, mode, null): adds mode bits, returns the new mode.
long SSLCTXSetMode(SSL_CTX* ctx, long mode);

// Automatic ECDH curve selection: a control call (94) only on libraries that
// need it switched on (before 1.1.0, or the fork version); 1 otherwise.
long SSL_CTX_set_ecdh_auto(SSL_CTX* ctx, long onOff);

// Sends `name` as the server name (SSL_ctrl 55, name type host_name).
long SSL_set_tlsext_host_name(SSL* ssl, const char* name);

// Non-zero while the handshake is not complete: SSL_in_init, else SSL_state
// masked with 0x3000. LibraryError "could not find symbol: SSL_in_init"
// without either.
int SSL_in_init(const SSL* ssl, CallSite site = {});

// The peer's certificate, or null; the caller frees it with X509_free.
// LibraryError "Could not load SSL_get_peer_certificate or
// SSL_get1_peer_certificate" without either entry point.
X509* SSL_get_peer_certificate(const SSL* ssl, CallSite site = {});

// X509_check_ip_asc: 1 when the certificate carries `address` (an IP literal)
// as an IP address identity. LibraryError "could not find symbol:
// X509_check_ip_asc" on libraries without it.
int X509_check_ip_asc(X509* cert, const char* address, unsigned flags, CallSite site = {});

// The entry points that read the names a certificate lists in its
// subjectAltName extension. The stack functions carry an older name
// (sk_num, sk_value) on libraries before 1.1.0.
struct AltNameEntryPoints {
  // The decoded extension (GENERAL_NAMES for subjectAltName), or null;
  // `critical` is then -1 when the certificate has no such extension, and 0
  // or more (or -2 for several) when it has one that does not decode.
  void* (*X509_get_ext_d2i)(const X509* cert, int nid, int* critical, int* index);
  int (*OPENSSL_sk_num)(const OPENSSL_STACK* stack);
  void* (*OPENSSL_sk_value)(const OPENSSL_STACK* stack, int index);
  void* (*GENERAL_NAME_get0_value)(const GENERAL_NAME* name, int* type);
  void (*GENERAL_NAMES_free)(GENERAL_NAMES* names);
};

// The subjectAltName entry points, looked up in libcrypto on first use and
// kept once all are found. LibraryError "could not find symbol: NAME" for the
// first one missing.
const AltNameEntryPoints& altNameEntryPoints(CallSite site = {});

// Whether the first certificate block of a PEM text decodes, read with the
// library's own PEM reader and certificate decoder; false also when a block
// before it is malformed, when there is none, or when the library lacks an
// entry point this needs. Only the blocks up to that one are read. Leaves the
// library's error queue as it found it.
bool firstPemCertificateDecodes(std::string_view text);

// SSL_CTX_free where the library has it; nothing otherwise.
void SSL_CTX_free(SSL_CTX* ctx) noexcept;

}  // namespace scrap
