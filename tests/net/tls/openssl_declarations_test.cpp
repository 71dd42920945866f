// The program's own declarations of the TLS library's entry points, checked
// against the library's headers: each function type, once the program's
// opaque handle types are mapped to the library's, must be the library's own,
// so a wrong argument or result type fails here at compile time instead of
// at run time. Only this test and the certificate-name fuzzer include those
// headers; the program neither includes nor links the library.
#include "net/tls/openssl.hpp"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include <type_traits>

namespace {

// The library's type for one of the program's: the handle types map to the
// library's, through pointers, const and function types.
template <class T>
struct Real {
  using type = T;
};
template <class T>
using RealT = typename Real<T>::type;
template <class T>
struct Real<const T> {
  using type = const RealT<T>;
};
template <class T>
struct Real<T*> {
  using type = RealT<T>*;
};
template <class R, class... A>
struct Real<R (*)(A...)> {
  using type = RealT<R> (*)(RealT<A>...);
};
#define SCRAP_MAPS_TO(ours, theirs) \
  template <>                       \
  struct Real<scrap::ours> {        \
    using type = ::theirs;          \
  };
SCRAP_MAPS_TO(SSL, SSL)
SCRAP_MAPS_TO(SSL_CTX, SSL_CTX)
SCRAP_MAPS_TO(SSL_METHOD, SSL_METHOD)
SCRAP_MAPS_TO(X509, X509)
SCRAP_MAPS_TO(GENERAL_NAME, GENERAL_NAME)
SCRAP_MAPS_TO(GENERAL_NAMES, GENERAL_NAMES)
SCRAP_MAPS_TO(OPENSSL_STACK, OPENSSL_STACK)
SCRAP_MAPS_TO(X509_STORE_CTX, X509_STORE_CTX)
SCRAP_MAPS_TO(OPENSSL_INIT_SETTINGS, OPENSSL_INIT_SETTINGS)
SCRAP_MAPS_TO(BIO, BIO)
#undef SCRAP_MAPS_TO

// The mapping itself: handles map, the rest stays.
static_assert(std::is_same_v<RealT<const scrap::SSL*>, const ::SSL*>);
static_assert(std::is_same_v<RealT<int (*)(scrap::X509**, char)>, int (*)(::X509**, char)>);

// A member of an entry point table, or a type of `entry`, against the
// library's function of that name.
#define SCRAP_TABLE_MATCHES(table, name) \
  static_assert(std::is_same_v<RealT<decltype(scrap::table::name)>, decltype(&::name)>, #name);
#define SCRAP_ENTRY_MATCHES(name) \
  static_assert(std::is_same_v<RealT<scrap::entry::name>, decltype(&::name)>, #name);

SCRAP_TABLE_MATCHES(OpenSslEntryPoints, ERR_peek_last_error)
SCRAP_TABLE_MATCHES(OpenSslEntryPoints, ERR_error_string)
SCRAP_TABLE_MATCHES(OpenSslEntryPoints, SSL_CTX_new)
SCRAP_TABLE_MATCHES(OpenSslEntryPoints, SSL_CTX_set_cipher_list)
SCRAP_TABLE_MATCHES(OpenSslEntryPoints, SSL_CTX_ctrl)
SCRAP_TABLE_MATCHES(OpenSslEntryPoints, SSL_CTX_set_verify)
SCRAP_TABLE_MATCHES(OpenSslEntryPoints, SSL_CTX_use_certificate_chain_file)
SCRAP_TABLE_MATCHES(OpenSslEntryPoints, SSL_CTX_use_PrivateKey_file)
SCRAP_TABLE_MATCHES(OpenSslEntryPoints, SSL_CTX_check_private_key)
SCRAP_TABLE_MATCHES(OpenSslEntryPoints, SSL_CTX_load_verify_locations)
SCRAP_TABLE_MATCHES(OpenSslEntryPoints, ERR_clear_error)
SCRAP_TABLE_MATCHES(OpenSslEntryPoints, SSL_shutdown)
SCRAP_TABLE_MATCHES(OpenSslEntryPoints, SSL_get_error)
SCRAP_TABLE_MATCHES(OpenSslEntryPoints, SSL_free)
SCRAP_TABLE_MATCHES(OpenSslEntryPoints, SSL_new)
SCRAP_TABLE_MATCHES(OpenSslEntryPoints, SSL_set_fd)
SCRAP_TABLE_MATCHES(OpenSslEntryPoints, SSL_ctrl)
SCRAP_TABLE_MATCHES(OpenSslEntryPoints, SSL_connect)
SCRAP_TABLE_MATCHES(OpenSslEntryPoints, X509_check_host)
SCRAP_TABLE_MATCHES(OpenSslEntryPoints, X509_free)
SCRAP_TABLE_MATCHES(OpenSslEntryPoints, SSL_accept)
SCRAP_TABLE_MATCHES(OpenSslEntryPoints, SSL_write)
SCRAP_TABLE_MATCHES(OpenSslEntryPoints, SSL_pending)
SCRAP_TABLE_MATCHES(OpenSslEntryPoints, SSL_read)
// Every member is checked above: a new one must be added there too.
static_assert(sizeof(scrap::OpenSslEntryPoints) == 24 * sizeof(void (*)()));

SCRAP_TABLE_MATCHES(AltNameEntryPoints, X509_get_ext_d2i)
SCRAP_TABLE_MATCHES(AltNameEntryPoints, OPENSSL_sk_num)
SCRAP_TABLE_MATCHES(AltNameEntryPoints, OPENSSL_sk_value)
SCRAP_TABLE_MATCHES(AltNameEntryPoints, GENERAL_NAME_get0_value)
SCRAP_TABLE_MATCHES(AltNameEntryPoints, GENERAL_NAMES_free)
static_assert(sizeof(scrap::AltNameEntryPoints) == 5 * sizeof(void (*)()));

// The entry points looked up where they are used. The initialisers of
// older libraries (SSL_library_init, SSL_load_error_strings,
// ERR_load_BIO_strings, OPENSSL_add_all_algorithms_conf) are macros in
// these headers, with no function to compare.
SCRAP_ENTRY_MATCHES(OPENSSL_init_ssl)
SCRAP_ENTRY_MATCHES(OpenSSL_version_num)
SCRAP_ENTRY_MATCHES(TLS_method)
SCRAP_ENTRY_MATCHES(SSL_in_init)
SCRAP_ENTRY_MATCHES(SSL_get1_peer_certificate)
SCRAP_ENTRY_MATCHES(SSL_CTX_set_ciphersuites)
SCRAP_ENTRY_MATCHES(SSL_CTX_free)
SCRAP_ENTRY_MATCHES(X509_check_ip_asc)
SCRAP_ENTRY_MATCHES(BIO_new_mem_buf)
SCRAP_ENTRY_MATCHES(BIO_free)
SCRAP_ENTRY_MATCHES(PEM_read_bio)
SCRAP_ENTRY_MATCHES(d2i_X509)
SCRAP_ENTRY_MATCHES(CRYPTO_free)
SCRAP_ENTRY_MATCHES(ERR_set_mark)
SCRAP_ENTRY_MATCHES(ERR_pop_to_mark)

// The values of the library's interface that the program spells itself.
static_assert(scrap::kSslVerifyNone == SSL_VERIFY_NONE);
static_assert(scrap::kSslVerifyPeer == SSL_VERIFY_PEER);
static_assert(scrap::kSslModeAutoRetry == SSL_MODE_AUTO_RETRY);
static_assert(scrap::kSslFiletypePem == SSL_FILETYPE_PEM);
static_assert(scrap::kSslErrorNone == SSL_ERROR_NONE);
static_assert(scrap::kSslErrorSsl == SSL_ERROR_SSL);
static_assert(scrap::kSslErrorWantRead == SSL_ERROR_WANT_READ);
static_assert(scrap::kSslErrorWantWrite == SSL_ERROR_WANT_WRITE);
static_assert(scrap::kSslErrorWantX509Lookup == SSL_ERROR_WANT_X509_LOOKUP);
static_assert(scrap::kSslErrorSyscall == SSL_ERROR_SYSCALL);
static_assert(scrap::kSslErrorZeroReturn == SSL_ERROR_ZERO_RETURN);
static_assert(scrap::kSslErrorWantConnect == SSL_ERROR_WANT_CONNECT);
static_assert(scrap::kSslErrorWantAccept == SSL_ERROR_WANT_ACCEPT);
static_assert(scrap::kX509CheckFlagNeverCheckSubject == X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
static_assert(scrap::kNidSubjectAltName == NID_subject_alt_name);
static_assert(scrap::kGenDns == GEN_DNS);
static_assert(scrap::kGenIpAdd == GEN_IPADD);

// The checks are all made by the compiler; this names them in the suite.
TEST(OpenSslDeclarations, MatchTheLibrarysHeaders) {
  SUCCEED();
}

}  // namespace
