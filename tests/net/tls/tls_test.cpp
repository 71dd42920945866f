// Client contexts: the default context, the CA certificate search, the
// library's error texts, and the IP address literal test.
#include "net/tls/context.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "support/process.hpp"
#include "support/sandbox.hpp"
#include "support/test_ca.hpp"

namespace scrap {
namespace {

using test::TempDir;
using test::TestCa;

TEST(IsIpAddress, AcceptsExactlyTheAddressLiterals) {
  struct Case {
    std::string_view text;
    bool address;
  };
  const Case cases[] = {
      {"", false},
      // IPv4: four decimal groups of at most 255, no leading zeros.
      {"127.0.0.1", true},
      {"0.0.0.0", true},
      {"255.255.255.255", true},
      {"256.1.1.1", false},
      {"1.2.3.1000", false},
      {"01.2.3.4", false},
      {"1.2.3.00", false},
      {"1.2.3", false},
      {"1.2.3.4.5", false},
      {"1..3.4", false},
      {".1.2.3", false},
      {"1.2.3.4.", false},
      {"1.2.3.4 ", false},
      {" 1.2.3.4", false},
      {"1.2.3.x", false},
      {"+1.2.3.4", false},
      {"localhost", false},
      {"example.test", false},
      {"1e2.0.0.1", false},
      // IPv6.
      {"::", true},
      {"::1", true},
      {"1::", true},
      {"1:2:3:4:5:6:7:8", true},
      {"ABCD:ef01:2345:6789:abcd:EF01:2345:6789", true},
      {"fe80::1:2", true},
      {"1:2:3:4:5:6:7::", true},
      {"::2:3:4:5:6:7:8", true},
      {"::ffff:127.0.0.1", true},
      {"1:2:3:4:5:6:1.2.3.4", true},
      {"::1.2.3.4", true},
      {"1:2:3:4:5:6:7", false},
      {"1:2:3:4:5:6:7:8:9", false},
      {"1:2:3:4::5:6:7:8", false},  // "::" must stand for at least one group
      {"1:2:3:4:5:6:7:1.2.3.4", false},
      {"1::2::3", false},
      {":::", false},
      {"1:::2", false},
      {":1:2:3:4:5:6:7", false},
      {"1:2:3:4:5:6:7:", false},
      {"::1:", false},
      {"1:", false},
      {":", false},
      {"12345::", false},
      {"00000000ffff::", true},  // many digits, value within 16 bits
      {"g::1", false},
      {"::1.2.3.256", false},
      {"::01.2.3.4", false},
      {"1.2.3.4::", false},
      {"::1.2.3.4:5", false},
      {"fe80::1%eth0", false},
      {"[::1]", false},
      {":: 1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isIpAddress(c.text), c.address) << '"' << c.text << '"';
    // The system's own parser agrees wherever it reads the same syntax (it
    // refuses groups of more than four hexadecimal digits).
    if (c.text.find("00000000") != std::string_view::npos) continue;
    unsigned char binary[16];
    std::string text(c.text);
    bool systemSays =
        inet_pton(text.find(':') != std::string::npos ? AF_INET6 : AF_INET, text.c_str(), binary) == 1;
    EXPECT_EQ(systemSays, c.address) << '"' << c.text << '"';
  }
}

class Tls : public test::TestCaSuite {
 protected:
  static void SetUpTestSuite() {
    loadOpenSSL();
    test::TestCaSuite::SetUpTestSuite();
  }

  // A context without trusted certificates yet, for the CA search.
  static SslContext bareContext() {
    return std::make_shared<SslContextObj>(openssl.SSL_CTX_new(loadPSSLMethod()));
  }

  static std::string ioErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const IOError& e) {
      EXPECT_STREQ(e.kindName(), "IOError");
      return e.message();
    }
    return "(no IOError)";
  }

  static std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // A PEM certificate block whose base64 is sound but whose bytes are no
  // certificate (three zero bytes).
  static std::string undecodableBlock() {
    return "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
  }

  static std::string sslErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const SslError& e) {
      return e.message();
    }
    return "(no SslError)";
  }

 private:
};

TEST_F(Tls, TheDefaultContextIsMadeOnceAndTrustsTheFirstSystemLocation) {
  SslContext first = getDefaultSSL();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->context, nullptr);
  EXPECT_EQ(getDefaultSSL(), first);
  struct stat info;
  if (stat(kCaLocations[0].data(), &info) == 0 && S_ISREG(info.st_mode)) {
    EXPECT_EQ(first->caLocation, kCaLocations[0]);
  }
}

TEST(CaLocations, AreTheSystemPlacesInOrder) {
  EXPECT_EQ(kCaLocations[5].size(), 48u);
  EXPECT_EQ(kCaLocations[4], "/etc/pki/tls/certs");
  EXPECT_EQ(kCaLocations[6], "/system/etc/security/cacerts");
}

TEST_F(Tls, CaSearchTakesTheFirstCandidateThatLoads) {
  TempDir dir;
  namespace fs = std::filesystem;
  std::string cert = ca().ca.cert;
  std::string garbage = dir.write("garbage", "not a certificate\n");
  // Bundles: missing, a directory with a bundle's name, unloadable text.
  std::string missing = dir.path() + "/missing.pem";
  fs::create_directories(dir.path() + "/dir-named.crt");
  std::string badBundle = dir.write("bad.pem", "not a certificate\n");
  std::string goodBundle = dir.write("good.crt", "");
  fs::copy_file(cert, goodBundle, fs::copy_options::overwrite_existing);
  // A hash directory: a "*.0" link to a certificate.
  fs::create_directories(dir.path() + "/hashed");
  fs::create_symlink(cert, dir.path() + "/hashed/0a1b2c3d.0");
  // A directory whose "*.0" is no regular file, with files of every kind.
  fs::create_directories(dir.path() + "/files/0a1b2c3d.0");
  fs::copy_file(garbage, dir.path() + "/files/a.pem");
  fs::copy_file(cert, dir.path() + "/files/b.crt");
  fs::copy_file(cert, dir.path() + "/files/c.crt");
  fs::copy_file(cert, dir.path() + "/files/a.txt");
  fs::create_symlink(dir.path() + "/missing.crt", dir.path() + "/files/0-dangling.crt");
  // An empty directory and a plain file at a directory location.
  fs::create_directories(dir.path() + "/empty");

  struct Case {
    std::vector<std::string> locations;
    std::string loaded;
  };
  const std::string d = dir.path();
  const Case cases[] = {
      {{missing, d + "/dir-named.crt", badBundle, goodBundle}, goodBundle},
      {{d + "/empty", garbage, d + "/hashed", goodBundle}, d + "/hashed/"},
      {{d + "/files", d + "/hashed"}, d + "/files/b.crt"},
      {{d + "/nowhere", d + "/empty", d + "/hashed"}, d + "/hashed/"},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> locations(c.locations.begin(), c.locations.end());
    SslContext context = bareContext();
    loadCaCertificates(*context, locations);
    EXPECT_EQ(context->caLocation, c.loaded);
    // A bundle is only chosen before the first connection; a hash directory is in at once.
    EXPECT_EQ(context->pendingTrust.has_value(), !c.loaded.ends_with('/')) << c.loaded;
    ensureTrustLoaded(*context);
    EXPECT_EQ(context->caLocation, c.loaded);
    EXPECT_FALSE(context->pendingTrust.has_value());
  }

  const std::vector<std::string> nothingLoads = {missing, badBundle, d + "/empty", d + "/nowhere"};
  std::vector<std::string_view> locations(nothingLoads.begin(), nothingLoads.end());
  SslContext context = bareContext();
  EXPECT_EQ(ioErrorOf([&] { loadCaCertificates(*context, locations); }), "No SSL/TLS CA certificates found.");
}

TEST_F(Tls, AChosenBundleTheLibraryRefusesAfterAllPassesTheSearchOn) {
  TempDir dir;
  std::string pem = readText(ca().ca.cert);
  // Sound PEM whose content is no certificate: only a full load notices.
  std::string refused = dir.write("refused.crt", pem + undecodableBlock());
  // Cut short inside its second block: the check before any load notices.
  std::string truncated = dir.write("truncated.crt", pem + "-----BEGIN CERTIFICATE-----\nMIIB\n");
  std::string good = dir.write("good.pem", pem);
  std::string missing = dir.path() + "/missing.pem";

  struct Case {
    std::vector<std::string> locations;
    std::string chosen;  // before the first connection
    std::string loaded;  // after it; empty when nothing loads
  };
  const Case cases[] = {
      {{refused, missing, good}, refused, good},
      {{truncated, good}, good, good},
      {{refused, dir.path() + "/hashed-none"}, refused, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> locations(c.locations.begin(), c.locations.end());
    SslContext context = bareContext();
    loadCaCertificates(*context, locations);
    EXPECT_EQ(context->caLocation, c.chosen);
    if (!c.loaded.empty()) {
      ensureTrustLoaded(*context);
      EXPECT_EQ(context->caLocation, c.loaded);
      continue;
    }
    // The failure is the search's own, on this connection and every later one.
    for (int attempt = 0; attempt < 2; ++attempt)
      EXPECT_EQ(ioErrorOf([&] { ensureTrustLoaded(*context); }), "No SSL/TLS CA certificates found.");
  }
  // With nothing after it to fall back on, the truncated bundle fails the search at once.
  const std::vector<std::string_view> alone = {truncated};
  SslContext context = bareContext();
  EXPECT_EQ(ioErrorOf([&] { loadCaCertificates(*context, alone); }), "No SSL/TLS CA certificates found.");
}

TEST_F(Tls, TheBundleCheckAgreesWithAFullLoad) {
  TempDir dir;
  const std::string cert = readText(ca().ca.cert), other = readText(ca().localhost.cert);
  const std::string key = readText(ca().localhost.key);
  std::string crlf;
  for (char ch : cert)
    crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  // The library's own form with trust settings ("TRUSTED CERTIFICATE").
  test::ProcessResult trusted = test::runProcess({"openssl", "x509", "-in", ca().ca.cert, "-trustout"}, "");
  ASSERT_EQ(trusted.exitCode, 0) << trusted.err;
  ASSERT_TRUE(trusted.out.starts_with("-----BEGIN TRUSTED CERTIFICATE-----")) << trusted.out;
  struct Case {
    std::string name;
    std::string text;
    bool looksLoadable;
    bool loads;
  };
  const Case cases[] = {
      {"empty", "", false, false},
      {"no PEM at all", "not a certificate\n", false, false},
      {"one certificate", cert, true, true},
      {"text around the blocks", "# comment\n" + cert + "between\n" + other + "end\n", true, true},
      {"a key before the certificates", key + cert + other, true, true},
      {"CRLF line ends", crlf, true, true},
      {"with trust settings", trusted.out + other, true, true},
      {"the first certificate does not decode", undecodableBlock() + cert, false, false},
      {"a block cut short", cert + "-----BEGIN CERTIFICATE-----\nMIIB\n", false, false},
      {"a block of bad base64", cert + "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n",
       false, false},
      {"a key only", key, false, false},
      // The one disagreement: sound PEM whose content does not decode.
      {"a later block that does not decode", cert + undecodableBlock(), true, false},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // This machine's own bundle, the one a run meets.
  if (std::filesystem::is_regular_file(kCaLocations[0]))
    all.push_back({"the system bundle", readText(std::string(kCaLocations[0])), true, true});
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    openssl.ERR_clear_error();
    EXPECT_EQ(caBundleLooksLoadable(c.text), c.looksLoadable);
    // Nothing left behind either way: the check's own errors are dropped.
    EXPECT_EQ(openssl.ERR_peek_last_error(), 0u);
    SslContext context = bareContext();
    std::string file = dir.write("bundle.crt", c.text);
    EXPECT_EQ(openssl.SSL_CTX_load_verify_locations(context->context, file.c_str(), nullptr) == 1, c.loads);
    openssl.ERR_clear_error();
  }
}

TEST_F(Tls, AnExplicitCaFileIsLoadedAtOnceAndMustHoldACertificate) {
  auto withCaFile = [&](const std::string& file) {
    return newContext(SslProtVersion::protSSLv23, SslCVerifyMode::CVerifyPeer, "", "", kDefaultCipherList, "",
                      file);
  };
  TempDir dir;
  std::string crl = dir.path() + "/crl.pem";
  test::ProcessResult made = test::runProcess(
      {"openssl", "ca", "-config", ca().dir() + "/ca.cnf", "-gencrl", "-crldays", "30", "-out", crl}, "");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string pem = readText(ca().ca.cert);

  SslContext context = withCaFile(ca().bundle);
  EXPECT_EQ(context->caLocation, ca().bundle);
  EXPECT_FALSE(context->pendingTrust.has_value());
  EXPECT_EQ(withCaFile(dir.write("with-crl.pem", readText(crl) + pem))->caLocation,
            dir.path() + "/with-crl.pem");

  // Each fails when the context is made, before any connection.
  const std::string refused[] = {
      dir.path() + "/no-such-bundle.crt",
      dir.write("empty.pem", ""),
      dir.write("text.pem", "not a certificate\n"),
      dir.write("key.pem", readText(ca().localhost.key)),
      crl,  // revocation lists only
      dir.write("late.pem", pem + undecodableBlock()),
      dir.path(),
  };
  for (const std::string& file : refused)
    EXPECT_EQ(ioErrorOf([&] { withCaFile(file); }), "Failed to load SSL/TLS CA certificate(s).") << file;
}

TEST_F(Tls, RefusedSettingsRaiseTheLibraryText) {
  auto withCiphers = [&](std::string_view list, std::string_view suites) {
    return sslErrorOf([&] {
      newContext(SslProtVersion::protSSLv23, SslCVerifyMode::CVerifyPeer, "", "", list, "", ca().bundle,
                 suites);
    });
  };
  EXPECT_NE(withCiphers("NO-SUCH-CIPHER", kDefaultCipherSuites).find("no cipher match"), std::string::npos);
  EXPECT_NE(withCiphers(kDefaultCipherList, "NO_SUCH_SUITE").find("no cipher match"), std::string::npos);
}

TEST_F(Tls, ClientCertificateAndKeyMustMatch) {
  auto withIdentity = [&](const std::string& cert, const std::string& key) {
    return sslErrorOf([&] {
      newContext(SslProtVersion::protSSLv23, SslCVerifyMode::CVerifyPeer, cert, key, kDefaultCipherList, "",
                 ca().bundle);
    });
  };
  EXPECT_EQ(withIdentity(ca().localhost.cert, ca().localhost.key), "(no SslError)");
  EXPECT_NE(withIdentity(ca().localhost.cert, ca().otherHost.key).find("key values mismatch"),
            std::string::npos);
  std::string missing = withIdentity(ca().dir() + "/missing.crt", "");
  EXPECT_TRUE(missing.starts_with("error:")) << missing;
}

TEST_F(Tls, RaiseSslErrorUsesTheMessageOrTheLastQueuedError) {
  EXPECT_EQ(sslErrorOf([] { raiseSSLError("given text"); }), "given text");
  openssl.ERR_clear_error();
  EXPECT_EQ(sslErrorOf([] { raiseSSLError(); }), "No error reported.");

  // Queue errors by their packed code: library in bits 23 and up, reason below.
  using ErrNewFn = void (*)();
  using ErrSetErrorFn = void (*)(int library, int reason, const char* format, ...);
  auto errNew = reinterpret_cast<ErrNewFn>(utilSymNullable("ERR_new"));
  auto errSetError = reinterpret_cast<ErrSetErrorFn>(utilSymNullable("ERR_set_error"));
  if (!errNew || !errSetError) GTEST_SKIP() << "this library cannot queue errors by code";
  auto queued = [&](unsigned long code) {
    openssl.ERR_clear_error();
    errNew();
    errSetError(static_cast<int>(code >> 23), static_cast<int>(code & 0x7FFFFF), nullptr);
    EXPECT_EQ(openssl.ERR_peek_last_error(), code);
    std::string message = sslErrorOf([] { raiseSSLError(); });
    openssl.ERR_clear_error();
    return message;
  };
  const std::string upgrade =
      "Please upgrade your OpenSSL library, it does not support the necessary protocols. OpenSSL error is: ";
  for (unsigned long code : {0x14077410ul, 0x1407742Eul}) {
    std::string message = queued(code);
    EXPECT_TRUE(message.starts_with(upgrade + "error:")) << message;
    EXPECT_EQ(message.substr(upgrade.size()), openssl.ERR_error_string(code, nullptr));
  }
  std::string other = queued(0x14077411ul);
  EXPECT_EQ(other, openssl.ERR_error_string(0x14077411ul, nullptr));
}

}  // namespace
}  // namespace scrap
