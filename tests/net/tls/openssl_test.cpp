// Loading the TLS library on this machine, the names it is opened by, and the
// wrappers over entry points that differ between library generations.
#include "net/tls/openssl.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace scrap {
namespace {

TEST(LibraryCandidates, ExpandEachAlternativeInOrder) {
  struct Case {
    std::string_view pattern;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"libz.so", {"libz.so"}},
      {"libz.so(.1|.2|)", {"libz.so.1", "libz.so.2", "libz.so"}},
      {"(a|b)", {"a", "b"}},
      {"x(|)y", {"xy", "xy"}},
      {"a(1|2)b(3|4)", {"a1b3", "a1b4", "a2b3", "a2b4"}},
      // The group ends at the first ")" after the first "(".
      {"a(b(c|d)|e)f", {"abcf", "abef", "ad|e)f"}},
      {"open(only", {"open(only"}},
      {"close)first(x|y)", {"close)firstx", "close)firsty"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(libraryCandidates(c.pattern), c.names) << c.pattern;
}

TEST(LibraryCandidates, TheLibraryPatternsEndWithTheBareName) {
  std::vector<std::string> crypto = libraryCandidates(kLibCryptoPattern);
  std::vector<std::string> ssl = libraryCandidates(kLibSslPattern);
  ASSERT_EQ(crypto.size(), 18u);
  ASSERT_EQ(ssl.size(), 18u);
  EXPECT_EQ(crypto.front(), "libcrypto.so.3");
  EXPECT_EQ(crypto[1], "libcrypto.so.1.1");
  EXPECT_EQ(crypto.back(), "libcrypto.so");
  EXPECT_EQ(ssl.front(), "libssl.so.3");
  EXPECT_EQ(ssl[16], "libssl.so.10");
  EXPECT_EQ(ssl.back(), "libssl.so");
}

TEST(OpenSsl, LoadsOnThisMachineOnceWithEveryRequiredEntryPoint) {
  loadOpenSSL();
  loadOpenSSL();  // a second call changes nothing
  ASSERT_TRUE(openSslLoaded());
  // The table is nothing but function pointers: every one must be filled.
  static_assert(sizeof openssl % sizeof(void*) == 0);
  std::array<void*, sizeof openssl / sizeof(void*)> slots;
  std::memcpy(slots.data(), &openssl, sizeof openssl);
  for (size_t i = 0; i < slots.size(); ++i)
    EXPECT_NE(slots[i], nullptr) << "slot " << i;
  EXPECT_GE(getOpenSSLVersion(), 0x30000000u);
}

TEST(OpenSsl, OptionalLookupsFallBackToTheAlternateName) {
  loadOpenSSL();
  // This library has only the newer names of these pairs.
  EXPECT_NE(sslSymNullable("SSL_get_peer_certificate", "SSL_get1_peer_certificate"), nullptr);
  EXPECT_NE(sslSymNullable("SSLv23_method", "TLS_method"), nullptr);
  EXPECT_NE(utilSymNullable("SSLeay", "OpenSSL_version_num"), nullptr);
  EXPECT_EQ(sslSymNullable("SSL_no_such_entry_point", "SSL_nor_this_one"), nullptr);
  EXPECT_EQ(utilSymNullable("CRYPTO_no_such_entry_point"), nullptr);
  // The program's own symbols are the last resort.
  EXPECT_NE(utilSymNullable("malloc"), nullptr);
}

TEST(OpenSsl, WrappersReachTheLibrary) {
  loadOpenSSL();
  const SSL_METHOD* method = loadPSSLMethod();
  ASSERT_NE(method, nullptr);
  SSL_CTX* ctx = openssl.SSL_CTX_new(method);
  ASSERT_NE(ctx, nullptr);
  constexpr long kModeEnablePartialWrite = 1;
  EXPECT_EQ(SSLCTXSetMode(ctx, kModeEnablePartialWrite) & kModeEnablePartialWrite, kModeEnablePartialWrite);
  EXPECT_EQ(SSLCTXSetMode(ctx, kSslModeAutoRetry) & kSslModeAutoRetry, kSslModeAutoRetry);
  EXPECT_EQ(SSL_CTX_set_ecdh_auto(ctx, 1), 1);
  EXPECT_EQ(SSL_CTX_set_ciphersuites(ctx, "TLS_AES_128_GCM_SHA256"), 1);
  openssl.ERR_clear_error();
  EXPECT_EQ(SSL_CTX_set_ciphersuites(ctx, "NO_SUCH_SUITE"), 0);
  openssl.ERR_clear_error();

  SSL* ssl = openssl.SSL_new(ctx);
  ASSERT_NE(ssl, nullptr);
  EXPECT_EQ(SSL_set_tlsext_host_name(ssl, "example.test"), 1);
  EXPECT_NE(SSL_in_init(ssl), 0);  // no handshake has been made
  EXPECT_EQ(SSL_get_peer_certificate(ssl), nullptr);
  openssl.SSL_free(ssl);
  SSL_CTX_free(ctx);
}

}  // namespace
}  // namespace scrap
