// The test certificate authority: its certificates verify (or fail) as their
// names say, with the openssl command and with the helper program's default
// context once the test CA is bind-mounted in as the only trusted one.
#include "support/test_ca.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/openssl_server.hpp"
#include "support/process.hpp"
#include "support/sandbox.hpp"

namespace scrap::test {
namespace {

// Adds nothing to TestCaSuite; both tests reach the certificates through the inherited ca(). The
// first hands the files to the openssl command, the second has OpensslServer serve them to
// tls_probe inside a private mount namespace.
class TestCaFiles : public TestCaSuite {};

TEST_F(TestCaFiles, VerifyWithTheOpensslCommandAsTheirNamesSay) {
  struct Case {
    std::string name;
    // A reference, so what ca() returns has to outlive the table.
    const CertificateFiles& files;
    std::vector<std::string> check;  // extra openssl verify options
    bool verifies;
  };
  // Rows with an empty check test only the chain and the dates; the others also match a name or an
  // address, so the same certificate can pass in one row and fail in the next.
  const Case cases[] = {
      {"localhost by name", ca().localhost, {"-verify_hostname", "localhost"}, true},
      {"localhost by IPv4", ca().localhost, {"-verify_ip", "127.0.0.1"}, true},
      {"localhost by IPv6", ca().localhost, {"-verify_ip", "::1"}, true},
      {"other host by its name", ca().otherHost, {"-verify_hostname", "other.test"}, true},
      {"other host as localhost", ca().otherHost, {"-verify_hostname", "localhost"}, false},
      {"other host with a localhost subject",
       ca().otherHostLocalSubject,
       {"-verify_hostname", "other.test"},
       true},
      {"subject only", ca().subjectOnly, {"-verify_hostname", "localhost"}, true},
      {"address only by IPv4", ca().addressOnly, {"-verify_ip", "127.0.0.1"}, true},
      {"self-signed", ca().selfSigned, {}, false},
      {"expired", ca().expired, {}, false},
      {"the CA itself", ca().ca, {}, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(std::filesystem::is_regular_file(c.files.cert)) << c.name;
    ASSERT_TRUE(std::filesystem::is_regular_file(c.files.key)) << c.name;
    // The extra options must come before the certificate: openssl verify takes what follows its
    // options as files to verify.
    std::vector<std::string> argv = {"openssl", "verify", "-CAfile", ca().bundle};
    argv.insert(argv.end(), c.check.begin(), c.check.end());
    argv.push_back(c.files.cert);
    ProcessResult r = runProcess(argv, "");
    EXPECT_EQ(r.exitCode == 0, c.verifies) << c.name << ": " << r.out << r.err;
  }
  // An exit code doesn't tell why verification failed, so this asks again and looks for the
  // reason, in either stream.
  ProcessResult expired = runProcess({"openssl", "verify", "-CAfile", ca().bundle, ca().expired.cert}, "");
  EXPECT_NE((expired.out + expired.err).find("certificate has expired"), std::string::npos);
}

TEST_F(TestCaFiles, TheUnchangedProgramTrustsOnlyTheTestCaUnderItsMounts) {
  if (!canMakeMountNamespaces()) GTEST_SKIP() << "no private mount namespaces here";
  struct Case {
    std::string name;
    const CertificateFiles& served;
    std::string host;
    std::string expected;
  };
  // The library's own text; its error code differs between versions.
  const std::string verifyFailed = "handshake: failed: certificate verify failed";
  // A wrong name still gives "handshake: ok": the chain and the name are reported separately, and
  // only an untrusted or expired certificate fails the handshake.
  const Case cases[] = {
      {"localhost", ca().localhost, "localhost", "handshake: ok\nname: ok\n"},
      {"IPv4 literal", ca().localhost, "127.0.0.1", "handshake: ok\nname: ok\n"},
      {"another address", ca().localhost, "127.0.0.2", "handshake: ok\nname: mismatch\n"},
      {"other host", ca().otherHost, "localhost", "handshake: ok\nname: mismatch\n"},
      {"self-signed", ca().selfSigned, "localhost", verifyFailed},
      {"expired", ca().expired, "localhost", verifyFailed},
  };
  // The common start of each command; every case copies it and appends its own arguments.
  std::vector<std::string> sandbox = privateMounts(trustOnly(ca()));
  sandbox.push_back(std::string(SCRAP_TEST_BIN_DIR) + "/tls_probe");
  for (const Case& c : cases) {
    OpensslServer server(c.served);
    std::vector<std::string> argv = sandbox;
    argv.insert(argv.end(), {"handshake", std::to_string(server.port()), c.host});
    ProcessResult r = runProcess(argv, "");
    // Zero is expected even where the handshake fails, as the probe reports that in its output.
    EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
    std::string out = r.out;
    if (c.expected == verifyFailed) {
      size_t text = out.find("error:");
      size_t reason = out.find("::certificate verify failed\n");
      // Cuts from "error:" through the "::" before the reason: with these at 60 and 90, 32
      // characters go. If either is absent the text stays whole and the comparison below fails.
      if (text != std::string::npos && reason != std::string::npos) out.erase(text, reason + 2 - text);
      // verifyFailed has no line feed at its end, unlike the other expected texts.
      if (out.ends_with("\n")) out.pop_back();
    }
    EXPECT_EQ(out, "OK /etc/ssl/certs/ca-certificates.crt\n" + c.expected) << c.name << ": " << r.out;
  }
}

}  // namespace
}  // namespace scrap::test
