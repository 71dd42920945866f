/*
 * Builds a small certificate authority by running the openssl command on files in one temporary
 * directory. The constructor writes the configuration and the signing database first, then makes
 * the CA, then has it sign the server certificates, which differ in subject, extension section and
 * validity dates. The self-signed certificate bypasses the CA, and trustOnly pairs the copy of the
 * CA certificate with the system's bundle path.
 */
#include "support/test_ca.hpp"

#include <filesystem>
#include <stdexcept>

#include "support/process.hpp"

namespace scrap::test {
namespace {

// One configuration serves `openssl req` (the CA and the requests) and
// `openssl ca` (signing with chosen validity dates, which `x509 -req` of this
// openssl generation cannot set in the past).
std::string configText(const std::string& dir) {
  // The last four sections are picked by name with -extensions and decide which hosts a
  // certificate covers. unique_subject = no is needed because five of the signed certificates
  // share the subject CN=localhost, which openssl ca would otherwise refuse while an earlier one
  // is still valid.
  return "[ req ]\n"
         "distinguished_name = dn\n"
         "prompt = no\n"
         "[ dn ]\n"
         "CN = scrap test CA\n"
         "[ v3_ca ]\n"
         "basicConstraints = critical, CA:TRUE\n"
         "keyUsage = critical, keyCertSign, cRLSign\n"
         "subjectKeyIdentifier = hash\n"
         "[ ca ]\n"
         "default_ca = test_ca\n"
         "[ test_ca ]\n"
         "dir = " +
         dir +
         "\n"
         "database = $dir/index.txt\n"
         "new_certs_dir = $dir/issued\n"
         "serial = $dir/serial\n"
         "certificate = $dir/ca.crt\n"
         "private_key = $dir/ca.key\n"
         "default_md = sha256\n"
         "policy = any_name\n"
         "unique_subject = no\n"
         "email_in_dn = no\n"
         "[ any_name ]\n"
         "commonName = supplied\n"
         "[ localhost ]\n"
         "basicConstraints = CA:FALSE\n"
         "keyUsage = critical, digitalSignature\n"
         "extendedKeyUsage = serverAuth\n"
         "subjectAltName = DNS:localhost, IP:127.0.0.1, IP:::1\n"
         "[ other ]\n"
         "basicConstraints = CA:FALSE\n"
         "keyUsage = critical, digitalSignature\n"
         "extendedKeyUsage = serverAuth\n"
         "subjectAltName = DNS:other.test\n"
         "[ no_alt_names ]\n"
         "basicConstraints = CA:FALSE\n"
         "keyUsage = critical, digitalSignature\n"
         "extendedKeyUsage = serverAuth\n"
         "[ address_only ]\n"
         "basicConstraints = CA:FALSE\n"
         "keyUsage = critical, digitalSignature\n"
         "extendedKeyUsage = serverAuth\n"
         "subjectAltName = IP:127.0.0.1\n";
}

// The program name goes in front, so args[1] is the subcommand and a failure reads "openssl req
// failed: ...".
void openssl(std::vector<std::string> args) {
  args.insert(args.begin(), "openssl");
  ProcessResult r = runProcess(args, "");
  if (r.exitCode != 0) throw std::runtime_error("openssl " + args[1] + " failed: " + r.err);
}

const std::vector<std::string> kNewKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                          "-nodes"};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TestCa::TestCa() {
  const std::string& d = dir_.path();
  std::string config = dir_.write("ca.cnf", configText(d));
  // openssl ca needs both files to exist: an empty database and the next serial number in
  // hexadecimal. The first certificate gets 1000, the second 1001.
  dir_.write("index.txt", "");
  dir_.write("serial", "1000\n");
  std::filesystem::create_directories(d + "/issued");

  ca = {d + "/ca.crt", d + "/ca.key"};
  // Has to come before signedBy runs, since the configuration names these two files as the signing
  // certificate and key. Without -subj the subject comes from the dn section.
  openssl(concat({"req", "-config", config, "-x509", "-new", "-keyout", ca.key, "-out", ca.cert,
                  "-extensions", "v3_ca", "-days", "36500"},
                 kNewKey));
  bundle = d + "/bundle.crt";
  std::filesystem::copy_file(ca.cert, bundle);

  // Makes a key and a request, then signs it. The extensions are taken from the named section at
  // signing, not from the request, so the subject and the covered names can disagree on purpose.
  auto signedBy = [&](const std::string& name, const std::string& subject, const std::string& extensions,
                      const std::string& start, const std::string& end) {
    CertificateFiles files{d + "/" + name + ".crt", d + "/" + name + ".key"};
    std::string request = d + "/" + name + ".csr";
    openssl(
        concat({"req", "-config", config, "-new", "-keyout", files.key, "-out", request, "-subj", subject},
               kNewKey));
    openssl({"ca", "-config", config, "-batch", "-notext", "-extensions", extensions, "-startdate", start,
             "-enddate", end, "-in", request, "-out", files.cert});
    return files;
  };
  localhost = signedBy("localhost", "/CN=localhost", "localhost", "20200101000000Z", "20991231235959Z");
  otherHost = signedBy("other", "/CN=other.test", "other", "20200101000000Z", "20991231235959Z");
  otherHostLocalSubject =
      signedBy("other-local-cn", "/CN=localhost", "other", "20200101000000Z", "20991231235959Z");
  subjectOnly =
      signedBy("subject-only", "/CN=localhost", "no_alt_names", "20200101000000Z", "20991231235959Z");
  addressOnly =
      signedBy("address-only", "/CN=localhost", "address_only", "20200101000000Z", "20991231235959Z");
  expired = signedBy("expired", "/CN=localhost", "localhost", "20200101000000Z", "20200102000000Z");

  selfSigned = {d + "/self-signed.crt", d + "/self-signed.key"};
  // -x509 signs with the new key itself, so the names match but no chain leads to the CA.
  openssl(concat({"req", "-config", config, "-x509", "-new", "-keyout", selfSigned.key, "-out",
                  selfSigned.cert, "-subj", "/CN=localhost", "-extensions", "localhost", "-days", "36500"},
                 kNewKey));
}

std::vector<BindMount> trustOnly(const TestCa& ca) {
  return {{ca.bundle, "/etc/ssl/certs/ca-certificates.crt"}};
}

}  // namespace scrap::test
