// --cacert on the real binary against nginx speaking TLS with test
// certificates: the given file is the whole trusted set (a CA the system does
// not know is trusted with it and refused without it; the system's own set is
// not consulted with it), and a file that cannot be used ends the run before
// the prompt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/download_checks.hpp"
#include "support/nginx.hpp"
#include "support/process.hpp"
#include "support/sandbox.hpp"
#include "support/test_ca.hpp"

namespace scrap::test {
namespace {

const std::string kPage = "<html><body><div><a href=\"/trusted\">trusted</a></div></body></html>\n";

class CaFileOption : public TestCaSuite {
 protected:
  static void SetUpTestSuite() {
    TestCaSuite::SetUpTestSuite();
    site_ = new TempDir();
    site_->write("page.html", kPage);
    nginx_ = new Nginx(
        {.root = site_->path(), .certificateFile = ca().localhost.cert, .keyFile = ca().localhost.key});
  }
  static void TearDownTestSuite() {
    delete nginx_;
    delete site_;
    TestCaSuite::TearDownTestSuite();
  }
  // The page by address: the certificate names 127.0.0.1, and no name is looked up.
  static std::string url() { return "https://127.0.0.1:" + std::to_string(nginx_->port()) + "/page.html"; }

  static ProcessResult run(const std::vector<std::string>& options,
                           const std::vector<std::string>& wrapper = {}) {
    std::vector<std::string> argv = wrapper;
    argv.push_back(scrapBinary());
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(url());
    return runProcess(argv, "", 30000);
  }

  static void expectRefused(const ProcessResult& r) {
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, prompt(url()));
    EXPECT_TRUE(r.err.ends_with(" [SslError]\n")) << r.err;
    EXPECT_NE(r.err.find("certificate verify failed"), std::string::npos) << r.err;
  }

 private:
  static inline TempDir* site_ = nullptr;
  static inline Nginx* nginx_ = nullptr;
};

TEST_F(CaFileOption, TheFileIsTheTrustedSet) {
  expectRun(run({"--cacert", ca().bundle}), url(), "", kPage);
  expectRun(run({"--cacert=" + ca().ca.cert}), url(), "", kPage);
  // The system's certificates do not hold the test CA.
  expectRefused(run({}));
  // A file with another CA: the server's certificate does not chain to it.
  expectRefused(run({"--cacert", ca().selfSigned.cert}));
}

TEST_F(CaFileOption, TheSystemsCertificatesAreNotConsultedWithIt) {
  if (!canMakeMountNamespaces()) GTEST_SKIP() << "no private mount namespaces here";
  // Inside, the system's first location holds the test CA: trusted without
  // the option, but not when the option names another file.
  std::vector<std::string> sandbox = privateMounts(trustOnly(ca()));
  expectRun(run({}, sandbox), url(), "", kPage);
  expectRefused(run({"--cacert", ca().selfSigned.cert}, sandbox));
}

TEST_F(CaFileOption, AFileThatCannotBeUsedEndsTheRunBeforeThePrompt) {
  TempDir dir;
  struct Case {
    std::string file;
    std::string reason;
  };
  const Case cases[] = {
      {dir.path() + "/missing.pem", "No such file or directory"},
      {"", "No such file or directory"},
      {dir.path(), "Is a directory"},
      {dir.write("notes.pem", "not a certificate\n"), "no certificate in it could be loaded"},
      {ca().localhost.key, "no certificate in it could be loaded"},
      {dir.write("empty.pem", ""), "no certificate in it could be loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.file + "'");
    ProcessResult r = run({"--cacert", c.file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("main.cpp(")) << r.err;
    EXPECT_TRUE(r.err.ends_with("\nError: unhandled exception: Cannot use the CA file '" + c.file +
                                "' (--cacert): " + c.reason + " [IOError]\n"))
        << r.err;
  }
}

}  // namespace
}  // namespace scrap::test
