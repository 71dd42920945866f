// A suite of tests of the TLS layer: the TLS library loaded, one test CA, and
// a client context that trusts only that CA, made once for the suite. For the
// suites that link the net layer.
#pragma once

#include "net/tls/tls.hpp"
#include "support/test_ca.hpp"

namespace scrap::test {

class TlsSuite : public TestCaSuite {
 protected:
  static void SetUpTestSuite() {
    loadOpenSSL();
    TestCaSuite::SetUpTestSuite();
    context_ = new SslContext(newContext(SslProtVersion::protSSLv23, SslCVerifyMode::CVerifyPeer, "", "",
                                         kDefaultCipherList, "", ca().bundle));
  }
  static void TearDownTestSuite() {
    delete context_;
    context_ = nullptr;
    TestCaSuite::TearDownTestSuite();
  }
  // A client context that trusts only the test CA.
  static const SslContext& context() { return *context_; }

 private:
  static inline SslContext* context_ = nullptr;
};

}  // namespace scrap::test
