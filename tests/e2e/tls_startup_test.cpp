// Start-up with the TLS library and the system's trusted certificates, run on
// a helper program that starts like the real one, in private mount namespaces
// where test files hide the machine's libraries and certificate locations.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "net/tls/context.hpp"
#include "net/tls/openssl.hpp"
#include "support/nginx.hpp"
#include "support/openssl_server.hpp"
#include "support/process.hpp"
#include "support/sandbox.hpp"
#include "support/test_ca.hpp"

namespace scrap::test {
namespace {

namespace fs = std::filesystem;

std::string probe() {
  return std::string(SCRAP_TEST_BIN_DIR) + "/tls_probe";
}

ProcessResult runProbe(const std::vector<std::string>& wrapper, const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv = wrapper;
  argv.push_back(probe());
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv, "");
}

// The files the dynamic loader could open for any name of the pattern: the
// loader cache's entries and the standard directories, symbolic links
// resolved (a bind mount over a link lands on the file it names).
std::vector<std::string> installedLibraries(std::string_view pattern) {
  std::vector<std::string> names = libraryCandidates(pattern);
  std::set<std::string> files;
  auto add = [&](const fs::path& path) {
    std::error_code error;
    fs::path file = fs::canonical(path, error);
    if (!error && fs::is_regular_file(file)) files.insert(file.string());
  };
  std::istringstream cache(runProcess({"ldconfig", "-p"}, "").out);
  for (std::string line; std::getline(cache, line);) {
    size_t arrow = line.find(" => ");
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    if (arrow != std::string::npos && std::find(names.begin(), names.end(), name) != names.end())
      add(line.substr(arrow + 4));
  }
  for (const char* dir : {"/lib", "/usr/lib", "/lib64", "/usr/lib64", "/usr/local/lib",
                          "/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu"})
    for (const std::string& name : names)
      add(fs::path(dir) / name);
  return {files.begin(), files.end()};
}

// Bind mounts that put an empty file over every library of the pattern.
std::vector<BindMount> hideLibraries(const TempDir& dir, std::string_view pattern) {
  std::string empty = dir.write("empty.so", "");
  std::vector<BindMount> mounts;
  for (const std::string& file : installedLibraries(pattern))
    mounts.push_back({empty, file});
  return mounts;
}

// Bind mounts that hide every CA location this machine has: /dev/null (no
// regular file) over bundles, an empty directory over directories.
std::vector<BindMount> hideCaLocations(const TempDir& dir) {
  std::string emptyDir = dir.path() + "/empty-dir";
  fs::create_directories(emptyDir);
  std::vector<BindMount> mounts;
  for (std::string_view location : kCaLocations) {
    std::string path(location);
    if (fs::is_directory(path))
      mounts.push_back({emptyDir, path});
    else if (fs::exists(path))
      mounts.push_back({"/dev/null", path});
  }
  return mounts;
}

// The mounts of hideCaLocations, but with location `index` holding a bundle
// of the given text.
std::vector<BindMount> withCaLocation(const TempDir& dir, size_t index, const std::string& text) {
  std::string target(kCaLocations[index]);
  std::vector<BindMount> mounts;
  for (BindMount& m : hideCaLocations(dir))
    if (m.target != target) mounts.push_back(std::move(m));
  mounts.push_back({dir.write("location-" + std::to_string(index) + ".crt", text), target});
  return mounts;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A PEM certificate block whose base64 is sound but whose bytes are no
// certificate (three zero bytes).
const std::string kUndecodableBlock = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    result.push_back(line);
  return result;
}

class TlsStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!canMakeMountNamespaces()) GTEST_SKIP() << "no private mount namespaces here";
  }
  TempDir dir_;
};

TEST_F(TlsStartup, LoadsTheLibraryAndTheSystemCertificates) {
  ProcessResult r = runProbe({});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("OK /")) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(TlsStartup, AMissingLibraryIsReportedByItsPatternBeforeAnyOutput) {
  for (std::string_view pattern : {kLibCryptoPattern, kLibSslPattern}) {
    std::vector<BindMount> mounts = hideLibraries(dir_, pattern);
    ASSERT_FALSE(mounts.empty()) << "no " << pattern << " on this machine";
    ProcessResult r = runProbe(privateMounts(mounts));
    ASSERT_NE(r.exitCode, 97) << "bind mount failed: " << r.err;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "");
    std::vector<std::string> report = lines(r.err);
    ASSERT_EQ(report.size(), 2u) << r.err;
    EXPECT_EQ(report[0], "could not load: " + std::string(pattern));
    EXPECT_FALSE(report[1].empty());
    EXPECT_TRUE(r.err.ends_with("\n"));
  }
}

TEST_F(TlsStartup, AMissingEntryPointIsReportedByName) {
  // A libssl with every entry point the program needs up to SSL_accept, but
  // without SSL_accept itself, which the program never calls.
  std::string source;
  for (const char* name : {"SSL_CTX_new",
                           "SSL_CTX_set_cipher_list",
                           "SSL_CTX_ctrl",
                           "SSL_CTX_set_verify",
                           "SSL_CTX_use_certificate_chain_file",
                           "SSL_CTX_use_PrivateKey_file",
                           "SSL_CTX_check_private_key",
                           "SSL_CTX_load_verify_locations",
                           "SSL_shutdown",
                           "SSL_get_error",
                           "SSL_free",
                           "SSL_new",
                           "SSL_set_fd",
                           "SSL_ctrl",
                           "SSL_connect",
                           "X509_check_host",
                           "X509_free",
                           "SSL_write",
                           "SSL_pending",
                           "SSL_read"})
    source += std::string("int ") + name + "(void) { return 0; }\n";
  std::string stub = dir_.path() + "/libssl-stub.so";
  ProcessResult cc = runProcess({"cc", "-shared", "-fPIC", "-o", stub, dir_.write("stub.c", source)}, "");
  if (cc.exitCode != 0) GTEST_SKIP() << "no C compiler: " << cc.err;
  std::vector<std::string> realSsl = installedLibraries("libssl.so.3");
  if (realSsl.empty()) GTEST_SKIP() << "no libssl.so.3 to stand in for";

  std::vector<BindMount> mounts;
  for (const std::string& file : realSsl)
    mounts.push_back({stub, file});
  ProcessResult r = runProbe(privateMounts(mounts));
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "could not import: SSL_accept\n");
}

TEST_F(TlsStartup, NoLoadableCertificatesFailBeforeAnyOutput) {
  TestCa ca;
  std::string pem = readText(ca.ca.cert);
  // Every location hidden, or the first one holding a bundle that visibly
  // cannot load: the search fails before the prompt either way.
  const std::vector<std::string> firstBundles = {
      "", "not a certificate\n",
      pem + "-----BEGIN CERTIFICATE-----\nMIIB\n",  // cut short in its second block
      kUndecodableBlock + pem,                      // its first certificate does not decode
  };
  for (const std::string& bundle : firstBundles) {
    SCOPED_TRACE(bundle.substr(0, 40));
    std::vector<BindMount> mounts = hideCaLocations(dir_);
    if (!bundle.empty()) mounts = withCaLocation(dir_, 0, bundle);
    for (bool realProgram : {false, true}) {
      ProcessResult r = realProgram ? runScrap("http://127.0.0.1:1/\n", privateMounts(mounts, dir_))
                                    : runProbe(privateMounts(mounts, dir_));
      if (r.exitCode == kNoOverlayStatus) GTEST_SKIP() << "no overlay mounts here: " << r.err;
      ASSERT_NE(r.exitCode, 97) << "bind mount failed: " << r.err;
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(" getDefaultSSL\n"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(" newContext\n"), std::string::npos) << r.err;
      EXPECT_TRUE(
          r.err.ends_with("\nError: unhandled exception: No SSL/TLS CA certificates found. [IOError]\n"))
          << r.err;
    }
  }
}

TEST_F(TlsStartup, TheTrustedCertificatesDecideEveryHandshake) {
  TestCa ca;
  std::string pem = readText(ca.ca.cert);
  // Sound PEM after the first certificate whose content is no certificate:
  // only a full load refuses it, so it is chosen before the prompt and the
  // search goes on past it at the first connection, as it would have then.
  std::string refusedLate = pem + kUndecodableBlock;
  struct Case {
    std::string name;
    std::vector<BindMount> mounts;
    const CertificateFiles* served;
    std::string failure;  // empty when the page downloads
  };
  std::vector<BindMount> refusedThenTestCa = withCaLocation(dir_, 0, refusedLate);
  refusedThenTestCa.push_back({ca.bundle, std::string(kCaLocations[1])});
  const Case cases[] = {
      {"the test CA trusted", trustOnly(ca), &ca.localhost, ""},
      {"a server the test CA did not sign", trustOnly(ca), &ca.selfSigned, "certificate verify failed"},
      {"the system's own certificates", {}, &ca.localhost, "certificate verify failed"},
      {"a bundle refused at its load, then the test CA", refusedThenTestCa, &ca.localhost, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir site;
    site.write("page.html", "<html><body><div><a href=\"/x\">x</a></div></body></html>\n");
    Nginx nginx({.root = site.path(), .certificateFile = c.served->cert, .keyFile = c.served->key});
    std::string url = "https://127.0.0.1:" + std::to_string(nginx.port()) + "/page.html";
    ProcessResult r = runScrap(url + "\n", privateMounts(c.mounts, dir_));
    if (r.exitCode == kNoOverlayStatus) GTEST_SKIP() << "no overlay mounts here: " << r.err;
    ASSERT_NE(r.exitCode, 97) << "mount failed: " << r.err;
    if (c.failure.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_NE(r.out.find("<a href=\"/x\">"), std::string::npos) << r.out;
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_EQ(r.out, "URL:\ngiven url is: " + url + "\n");
      EXPECT_NE(r.err.find(c.failure), std::string::npos) << r.err;
      EXPECT_TRUE(r.err.ends_with(" [SslError]\n")) << r.err;
    }
  }
}

TEST_F(TlsStartup, ABundleRefusedOnlyByItsFullLoadFailsAtTheFirstTlsConnection) {
  TestCa ca;
  std::vector<BindMount> mounts = withCaLocation(dir_, 0, readText(ca.ca.cert) + kUndecodableBlock);
  TempDir site;
  site.write("page.html", "<html><body><div><a href=\"/x\">x</a></div></body></html>\n");
  Nginx plain({.root = site.path()});
  Nginx tls({.root = site.path(), .certificateFile = ca.localhost.cert, .keyFile = ca.localhost.key});

  // Nothing needs the certificates for a plain page.
  std::string httpUrl = "http://127.0.0.1:" + std::to_string(plain.port()) + "/page.html";
  ProcessResult http = runScrap(httpUrl + "\n", privateMounts(mounts, dir_));
  if (http.exitCode == kNoOverlayStatus) GTEST_SKIP() << "no overlay mounts here: " << http.err;
  ASSERT_NE(http.exitCode, 97) << "mount failed: " << http.err;
  EXPECT_EQ(http.exitCode, 0) << http.err;
  EXPECT_NE(http.out.find("<a href=\"/x\">"), std::string::npos) << http.out;

  // The first https connection loads the bundle, and with nothing after it
  // the search fails as it would have before the prompt, with the same error.
  std::string httpsUrl = "https://127.0.0.1:" + std::to_string(tls.port()) + "/page.html";
  ProcessResult r = runScrap(httpsUrl + "\n", privateMounts(mounts, dir_));
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, "URL:\ngiven url is: " + httpsUrl + "\n");
  EXPECT_NE(r.err.find(" wrapSocket\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" ensureTrustLoaded\n"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("\nError: unhandled exception: No SSL/TLS CA certificates found. [IOError]\n"))
      << r.err;
  EXPECT_EQ(tls.accessLog().find("GET"), std::string::npos) << tls.accessLog();
}

TEST_F(TlsStartup, AHashDirectoryIsUsedWhenTheBundlesAreMissing) {
  TestCa ca;
  // The directory holds only the CA's certificate under its subject hash.
  std::string hashDir = dir_.path() + "/hashed";
  fs::create_directories(hashDir);
  fs::copy_file(ca.ca.cert, hashDir + "/test-ca.pem");
  ProcessResult rehash = runProcess({"openssl", "rehash", hashDir}, "");
  ASSERT_EQ(rehash.exitCode, 0) << rehash.err;

  std::vector<BindMount> mounts = hideCaLocations(dir_);
  mounts.push_back({hashDir, std::string(kCaLocations[4])});
  std::vector<std::string> sandbox = privateMounts(mounts, dir_);
  OpensslServer server(ca.localhost);
  ProcessResult r = runProbe(sandbox, {"handshake", std::to_string(server.port()), "localhost"});
  if (r.exitCode == kNoOverlayStatus) GTEST_SKIP() << "no overlay mounts here: " << r.err;
  ASSERT_NE(r.exitCode, 97) << "mount failed: " << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Found by its hash: the handshake verifies against the CA in the directory.
  EXPECT_EQ(r.out, "OK /etc/pki/tls/certs/\nhandshake: ok\nname: ok\n");
}

}  // namespace
}  // namespace scrap::test
