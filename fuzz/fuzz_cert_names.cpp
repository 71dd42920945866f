// Checks certificates built from the input against a host name with the
// program's check (certificateNamesHost), and holds it to what that check
// promises: a subjectAltName extension that does not decode names no host,
// nor does any certificate name a host that starts with a dot; a
// certificate with DNS or IP names there is held to them alone, so its
// subject's common name changes nothing; one without them is held to its
// common name as if that were its one DNS name; a name that equals the host
// always matches; and a match needs a name that equals the host or holds a
// wildcard. The certificates are made with the TLS library itself, linked
// into this fuzzer only.
//
// Input: a flags byte (bit 0: a common name; bit 1: a subjectAltName
// extension of the entries below; bit 2: one of raw bytes instead), then
// fields split at LF: the host, the common name, and the entries, each a
// type letter (D: DNS name, I: IP address bytes, E: e-mail, U: URI) and its
// text (or, with bit 2, the raw extension bytes).
#include "net/tls/context.hpp"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "certificate names: %s\n", what);
    std::abort();
  }
}

struct Entry {
  int type;  // GEN_DNS, GEN_IPADD, GEN_EMAIL, GEN_URI
  std::string text;
};

struct FreeX509 {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Cert = std::unique_ptr<X509, FreeX509>;

// A certificate with the given common name (none when absent) and
// subjectAltName (the entries, raw extension bytes, or none).
Cert makeCert(const std::optional<std::string>& commonName, const std::vector<Entry>* entries,
              const std::string* rawAltNames) {
  Cert cert(X509_new());
  if (!cert) std::abort();
  if (commonName) {
    X509_NAME* subject = X509_get_subject_name(cert.get());
    if (!X509_NAME_add_entry_by_NID(subject, NID_commonName, MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>(commonName->data()),
                                    static_cast<int>(commonName->size()), -1, 0))
      return nullptr;
  }
  if (entries) {
    GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
    for (const Entry& entry : *entries) {
      GENERAL_NAME* name = GENERAL_NAME_new();
      ASN1_STRING* text = entry.type == GEN_IPADD ? ASN1_OCTET_STRING_new() : ASN1_IA5STRING_new();
      ASN1_STRING_set(text, entry.text.data(), static_cast<int>(entry.text.size()));
      GENERAL_NAME_set0_value(name, entry.type, text);
      sk_GENERAL_NAME_push(names, name);
    }
    int added = X509_add1_ext_i2d(cert.get(), NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT);
    GENERAL_NAMES_free(names);
    if (added != 1) return nullptr;
  }
  if (rawAltNames) {
    ASN1_OCTET_STRING* bytes = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(bytes, reinterpret_cast<const unsigned char*>(rawAltNames->data()),
                          static_cast<int>(rawAltNames->size()));
    X509_EXTENSION* extension = X509_EXTENSION_create_by_NID(nullptr, NID_subject_alt_name, 0, bytes);
    ASN1_OCTET_STRING_free(bytes);
    if (!extension) return nullptr;
    int added = X509_add_ext(cert.get(), extension, -1);
    X509_EXTENSION_free(extension);
    if (added != 1) return nullptr;
  }
  return cert;
}

int namesHost(const Cert& cert, const std::string& host) {
  return scrap::certificateNamesHost(reinterpret_cast<scrap::X509*>(cert.get()), host);
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// A name as DNS writes it: letters, digits, '-' and inner dots.
bool plainName(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.back() == '.' || name.find("..") != std::string_view::npos)
    return false;
  for (char c : name) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scrap::loadOpenSSL();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const uint8_t flags = data[0];
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> fields;
  for (size_t from = 0; from <= input.size();) {
    size_t end = input.find('\n', from);
    if (end == std::string_view::npos) end = input.size();
    fields.emplace_back(input.substr(from, end - from));
    from = end + 1;
  }
  if (fields.size() < 2 || fields.size() > 18) return 0;
  const std::string host = fields[0];
  if (host.empty() || host.find('\0') != std::string::npos) return 0;  // the client never checks those
  const std::optional<std::string> commonName =
      flags & 1 ? std::optional<std::string>(fields[1]) : std::nullopt;

  if (flags & 4) {
    // Raw extension bytes that do not decode as a list of names.
    std::string raw = std::string(input.substr(input.find('\n') + 1));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(raw.data());
    if (GENERAL_NAMES* decoded = d2i_GENERAL_NAMES(nullptr, &p, static_cast<long>(raw.size()))) {
      GENERAL_NAMES_free(decoded);
      return 0;
    }
    Cert cert = makeCert(commonName, nullptr, &raw);
    if (!cert) return 0;
    check(namesHost(cert, host) == 0, "an extension that does not decode names no host");
    return 0;
  }

  std::vector<Entry> entries;
  bool serverNames = false;  // a DNS name or an IP address among them
  for (size_t i = 2; i < fields.size(); ++i) {
    if (fields[i].empty()) continue;
    int type;
    switch (fields[i][0]) {
      case 'D':
        type = GEN_DNS;
        break;
      case 'I':
        type = GEN_IPADD;
        break;
      case 'E':
        type = GEN_EMAIL;
        break;
      case 'U':
        type = GEN_URI;
        break;
      default:
        continue;
    }
    entries.push_back({type, fields[i].substr(1)});
    if (type == GEN_DNS || type == GEN_IPADD) serverNames = true;
  }
  const bool withAltNames = flags & 2;
  Cert cert = makeCert(commonName, withAltNames ? &entries : nullptr, nullptr);
  if (!cert) return 0;
  const int result = namesHost(cert, host);
  check(result == 0 || result == 1, "the check answers yes or no");
  // No host name starts with a dot; the library would read one as a domain
  // whose every sub-domain matches.
  if (host.front() == '.') check(result == 0, "a host starting with a dot matched");

  if (withAltNames && serverNames) {
    // The common name changes nothing: not even one that is the host.
    Cert other = makeCert(host, &entries, nullptr);
    if (other) check(namesHost(other, host) == result, "the common name counted beside DNS or IP names");
    bool equal = false, equalOrWildcard = false;
    for (const Entry& entry : entries) {
      if (entry.type != GEN_DNS) continue;
      const bool same = equalIgnoringCase(entry.text, host);
      if (same && plainName(host)) equal = true;
      if (same || entry.text.find('*') != std::string::npos) equalOrWildcard = true;
    }
    if (equal) check(result == 1, "a DNS name equal to the host did not match");
    if (result == 1) check(equalOrWildcard, "a match without an equal or wildcard name");
  } else if (commonName && plainName(*commonName)) {
    // Held to the common name, as to a single DNS name.
    std::vector<Entry> asDns = {{GEN_DNS, *commonName}};
    Cert other = makeCert(std::nullopt, &asDns, nullptr);
    if (other) check(namesHost(other, host) == result, "the common name read unlike a DNS name");
    if (equalIgnoringCase(*commonName, host))
      check(result == 1, "a common name equal to the host did not match");
  } else if (!commonName) {
    check(result == 0, "a certificate without names matched");
  }
  return 0;
}
