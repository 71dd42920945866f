// A private certificate authority for TLS tests, made with the openssl command
// in a directory of its own: server certificates that verify against it, ones
// that must not, and the bind mounts that make the unchanged program trust it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sandbox.hpp"

namespace scrap::test {

struct CertificateFiles {
  std::string cert;  // PEM certificate
  std::string key;   // PEM private key, unencrypted
};

// Everything is made by the constructor (a fraction of a second: the keys are
// P-256) and removed with the object. Throws std::runtime_error when the
// openssl command fails.
class TestCa {
 public:
  TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  const std::string& dir() const { return dir_.path(); }
  CertificateFiles ca;  // the CA itself, subject "scrap test CA"
  std::string bundle;   // a bundle file (".crt") holding only the CA's certificate
  // Signed by the CA, valid 2020 to 2099: DNS localhost, IP 127.0.0.1 and ::1.
  CertificateFiles localhost;
  // Signed by the CA for DNS other.test only.
  CertificateFiles otherHost;
  // Signed by the CA for DNS other.test only, its subject saying CN=localhost.
  CertificateFiles otherHostLocalSubject;
  // Signed by the CA with no subjectAltName at all, subject CN=localhost.
  CertificateFiles subjectOnly;
  // Signed by the CA for IP 127.0.0.1 only, subject CN=localhost.
  CertificateFiles addressOnly;
  // localhost, 127.0.0.1 and ::1 again, but signed by its own key.
  CertificateFiles selfSigned;
  // localhost, 127.0.0.1 and ::1, signed by the CA, valid only on 1 January 2020.
  CertificateFiles expired;

 private:
  TempDir dir_;
};

// Bind mounts under which the system's first CA location holds only the test
// CA's bundle, so the unchanged program trusts the test CA and nothing else.
std::vector<BindMount> trustOnly(const TestCa& ca);

// A suite whose tests share one test CA, made when the suite starts and
// dropped when it ends.
class TestCaSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ca_ = new TestCa(); }
  static void TearDownTestSuite() {
    delete ca_;
    ca_ = nullptr;
  }
  static const TestCa& ca() { return *ca_; }

 private:
  static inline TestCa* ca_ = nullptr;
};

}  // namespace scrap::test
