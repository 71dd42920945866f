// The PEM armor scan that decides, before any load, whether a bundle's blocks
// are whole.
#include "net/tls/pem_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace scrap {
namespace {

TEST(PemArmor, IsSoundOnlyWhenEveryBlockIsWhole) {
  const std::string begin = "-----BEGIN CERTIFICATE-----\n", end = "-----END CERTIFICATE-----\n";
  const std::string block = begin + "TUlJ\nQkFB\n" + end;
  struct Case {
    std::string name;
    std::string text;
    bool sound;
  };
  const Case cases[] = {
      {"one block", block, true},
      {"two blocks of different names", block + "-----BEGIN X509 CRL-----\nQUJD\n-----END X509 CRL-----\n",
       true},
      {"text around and between the blocks", "# bundle\n" + block + "\nnext:\n" + block + "end", true},
      {"CRLF line ends", "-----BEGIN CERTIFICATE-----\r\nTUlJ\r\n-----END CERTIFICATE-----\r\n", true},
      {"no line feed after the END line", begin + "TUlJ\n-----END CERTIFICATE-----", true},
      {"padding at the end", begin + "TUlJQg==\n" + end, true},
      {"one padding character", begin + "TUlJQkE=\n" + end, true},
      {"empty text", "", false},
      {"no block", "not a certificate\n", false},
      {"cut short after BEGIN", block + begin, false},
      {"cut short inside the body", block + begin + "TUlJ\n", false},
      {"cut short inside the END line", begin + "TUlJ\n-----END CERTIF", false},
      {"an END line of another name", begin + "TUlJ\n-----END PRIVATE KEY-----\n", false},
      {"an END line with more after the dashes", begin + "TUlJ\n-----END CERTIFICATE----- x\n", false},
      {"a BEGIN line without its closing dashes", "-----BEGIN CERTIFICATE\nTUlJ\n" + end, false},
      {"a BEGIN line without a name", "-----BEGIN -----\nTUlJ\n-----END -----\n", false},
      {"an empty body", begin + end, false},
      {"a blank line inside", begin + "TUlJ\n\nQkFB\n" + end, false},
      {"header lines",
       "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n\nTUlJ\n-----END RSA PRIVATE KEY-----\n",
       false},
      {"a character outside base64", begin + "TU!J\n" + end, false},
      {"blanks inside a line", begin + "TU lJ\n" + end, false},
      {"a byte above 127", begin + "TU\xC3\xA9J\n" + end, false},
      {"data after the padding", begin + "TUlJQg==\nQkFB\n" + end, false},
      {"three padding characters", begin + "TUlJQ===\n" + end, false},
      {"a group of four cut short", begin + "TUlJQ\n" + end, false},
      {"a whole block, then a cut one", block + block + begin + "TUlJ", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pemArmorIsSound(c.text), c.sound) << c.name;
}

TEST(PemArmor, CertificateBlocksAreFoundByTheNamesTheLibraryReads) {
  struct Case {
    std::string text;
    bool found;
  };
  const Case cases[] = {
      {"-----BEGIN CERTIFICATE-----\n", true},
      {"# text\n-----BEGIN X509 CERTIFICATE-----\r\n", true},
      {"-----BEGIN X509 CRL-----\nQUJD\n-----END X509 CRL-----\n-----BEGIN TRUSTED CERTIFICATE----- \n",
       true},
      {"", false},
      {"-----BEGIN X509 CRL-----\nQUJD\n-----END X509 CRL-----\n", false},
      {"-----BEGIN PRIVATE KEY-----\n", false},
      {"-----END CERTIFICATE-----\n", false},
      {" -----BEGIN CERTIFICATE-----\n", false},
      {"-----BEGIN CERTIFICATES-----\n", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pemHasCertificateBlock(c.text), c.found) << c.text;
}

}  // namespace
}  // namespace scrap
