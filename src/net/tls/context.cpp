// TLS client contexts: their creation, the trusted CA certificates, the library error text, IP names.
#include "net/tls/context.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "net/tls/pem_text.hpp"
#include "runtime/frames.hpp"

namespace scrap {
namespace {

// The default context of each thread. It lives until the process ends, so
// the slot holds it through a pointer that is never released.
thread_local SslContext* defaultSlot = nullptr;

// A candidate ending in "/" is a hash directory: the library then looks
// certificates up by subject hash in it instead of reading them all now.
bool tryCaCandidate(SSL_CTX* ctx, const std::string& candidate) {
  if (isHashDirectoryCandidate(candidate)) {
    std::string directory = candidate.substr(0, candidate.size() - 1);
    return openssl.SSL_CTX_load_verify_locations(ctx, nullptr, directory.c_str()) == 1;
  }
  return openssl.SSL_CTX_load_verify_locations(ctx, candidate.c_str(), nullptr) == 1;
}

// The whole text of a file; none when it cannot be read.
std::optional<std::string> fileText(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  struct stat info;
  if (fstat(fd, &info) == 0 && info.st_size > 0) text.reserve(static_cast<size_t>(info.st_size));
  char block[65536];
  for (;;) {
    ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ::close(fd);
      if (got < 0) return std::nullopt;
      return text;
    }
    text.append(block, static_cast<size_t>(got));
  }
}

// A bundle that looks loadable loads in all but corrupt corners, which
// ensureTrustLoaded still handles as a load here would have.
bool canDeferLoading(const std::string& candidate) {
  if (isHashDirectoryCandidate(candidate)) return false;
  std::optional<std::string> text = fileText(candidate);
  return text && caBundleLooksLoadable(*text);
}

// Whether a file the library has loaded gave it a certificate: once every
// block has decoded, one that is named a certificate is one.
bool holdsCertificate(const std::string& file) {
  std::optional<std::string> text = fileText(file);
  return text && pemHasCertificateBlock(*text);
}

// The old libraries' handshake-failure and protocol-version alerts, seen when
// they cannot speak any protocol the server accepts.
constexpr unsigned long kErrSslv23HelloHandshakeFailure = 0x14077410;
constexpr unsigned long kErrSslv23HelloProtocolVersion = 0x1407742E;

bool isDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

int hexValue(char c) {
  if (isDecimalDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isIpv4Address(std::string_view text) {
  int groups = 0;
  size_t i = 0;
  for (;;) {
    size_t start = i;
    int value = 0;
    while (i < text.size() && isDecimalDigit(text[i]) && i - start < 3)
      value = value * 10 + (text[i++] - '0');
    size_t digits = i - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
    ++groups;
    if (i == text.size()) return groups == 4;
    if (text[i] != '.' || groups == 4) return false;
    ++i;
  }
}

// One hexadecimal group: any number of digits as long as the value fits 16 bits.
bool isIpv6Group(std::string_view group) {
  if (group.empty()) return false;
  uint32_t value = 0;
  for (char c : group) {
    int digit = hexValue(c);
    if (digit < 0) return false;
    value = value * 16 + static_cast<uint32_t>(digit);
    if (value > 0xFFFF) return false;
  }
  return true;
}

bool isIpv6Address(std::string_view text) {
  int groups = 0;
  bool compressed = false;
  size_t i = 0;
  if (text.starts_with("::")) {
    compressed = true;
    i = 2;
  }
  while (i < text.size()) {
    size_t end = text.find(':', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view group = text.substr(i, end - i);
    // A dotted IPv4 part stands for the last two groups.
    if (group.find('.') != std::string_view::npos) {
      if (end != text.size() || !isIpv4Address(group)) return false;
      groups += 2;
      break;
    }
    if (!isIpv6Group(group)) return false;
    ++groups;
    if (end == text.size()) break;
    if (end + 1 < text.size() && text[end + 1] == ':') {
      if (compressed) return false;
      compressed = true;
      i = end + 2;
    } else {
      i = end + 1;
      if (i == text.size()) return false;  // a lone ':' at the end
    }
  }
  // "::" stands for at least one missing group.
  return compressed ? groups <= 7 : groups == 8;
}

}  // namespace

SslContext getDefaultSSL(CallSite site) {
  SCRAP_FRAME("getDefaultSSL", site);
  if (!defaultSlot) {
    SslContext context = newContext();
    SCRAP_ASSERT(context != nullptr, "failure to initialize the SSL context");
    defaultSlot = new SslContext(std::move(context));
  }
  return *defaultSlot;
}

SslContext newContext(SslProtVersion protVersion, SslCVerifyMode verifyMode, std::string_view certFile,
                      std::string_view keyFile, std::string_view cipherList, std::string_view caDir,
                      std::string_view caFile, std::string_view cipherSuites, CallSite site) {
  SCRAP_FRAME("newContext", site);
  SCRAP_ASSERT(openSslLoaded(), "the TLS library is loaded at start-up");
  (void)protVersion;  // only the version-flexible method exists
  const SSL_METHOD* method = loadPSSLMethod();
  if (!method) raise(SslError("Failed to create TLS context"));
  SSL_CTX* ctx = openssl.SSL_CTX_new(method);
  if (!ctx) raise(SslError("Failed to create TLS context"));
  // Owned from here on, so a refused setting below frees the context.
  SslContext context = std::make_shared<SslContextObj>(ctx);

  if (openssl.SSL_CTX_set_cipher_list(ctx, std::string(cipherList).c_str()) != 1) raiseSSLError();
  unsigned long version = getOpenSSLVersion();
  if (version >= kOpenSsl111 && version != kOpenSslForkVersion) {
    if (SSL_CTX_set_ciphersuites(ctx, std::string(cipherSuites).c_str()) != 1) raiseSSLError();
  }
  if (SSL_CTX_set_ecdh_auto(ctx, 1) != 1) raiseSSLError();
  openssl.SSL_CTX_set_verify(ctx, verifyMode == SslCVerifyMode::CVerifyPeer ? kSslVerifyPeer : kSslVerifyNone,
                             nullptr);
  SSLCTXSetMode(ctx, kSslModeAutoRetry);
  loadCertificates(ctx, certFile, keyFile);

  if (caDir.empty() && caFile.empty()) {
    loadCaCertificates(*context, kCaLocations);
  } else {
    std::string file(caFile), directory(caDir);
    if (openssl.SSL_CTX_load_verify_locations(ctx, file.empty() ? nullptr : file.c_str(),
                                              directory.empty() ? nullptr : directory.c_str()) != 1)
      raise(IOError("Failed to load SSL/TLS CA certificate(s)."));
    // The library also takes a file of revocation lists alone, which would
    // leave every handshake without a trusted certificate.
    if (!file.empty() && !holdsCertificate(file)) raise(IOError("Failed to load SSL/TLS CA certificate(s)."));
    context->caLocation = file.empty() ? directory + "/" : file;
  }
  return context;
}

void loadCertificates(SSL_CTX* ctx, std::string_view certFile, std::string_view keyFile, CallSite site) {
  SCRAP_FRAME("loadCertificates", site);
  if (!certFile.empty() &&
      openssl.SSL_CTX_use_certificate_chain_file(ctx, std::string(certFile).c_str()) != 1)
    raiseSSLError();
  if (!keyFile.empty()) {
    if (openssl.SSL_CTX_use_PrivateKey_file(ctx, std::string(keyFile).c_str(), kSslFiletypePem) != 1)
      raiseSSLError();
    if (openssl.SSL_CTX_check_private_key(ctx) != 1)
      raiseSSLError("Verification of private key file failed.");
  }
}

void loadCaCertificates(SslContextObj& context, std::span<const std::string_view> locations) {
  // Each candidate is tried as soon as it is found, so a directory's files
  // are listed only when everything before them failed.
  CaSearch search(locations);
  while (std::optional<std::string> candidate = search.next()) {
    if (canDeferLoading(*candidate)) {
      // A load that succeeds leaves the library's error queue empty.
      openssl.ERR_clear_error();
      context.caLocation = std::move(*candidate);
      context.pendingTrust = std::move(search);
      return;
    }
    if (tryCaCandidate(context.context, *candidate)) {
      context.caLocation = std::move(*candidate);
      return;
    }
  }
  raise(IOError("No SSL/TLS CA certificates found."));
}

bool caBundleLooksLoadable(std::string_view text) {
  return pemArmorIsSound(text) && firstPemCertificateDecodes(text);
}

void ensureTrustLoaded(SslContextObj& context, CallSite site) {
  if (!context.pendingTrust) return;
  SCRAP_FRAME("ensureTrustLoaded", site);
  CaSearch& rest = *context.pendingTrust;
  // An empty caLocation marks a search that found nothing: it stays failed.
  for (std::string candidate = std::move(context.caLocation); !candidate.empty();
       candidate = rest.next().value_or(std::string())) {
    if (tryCaCandidate(context.context, candidate)) {
      context.caLocation = std::move(candidate);
      context.pendingTrust.reset();
      return;
    }
  }
  raise(IOError("No SSL/TLS CA certificates found."));
}

void raiseSSLError(std::string_view message, CallSite site) {
  SCRAP_FRAME("raiseSSLError", site);
  if (!message.empty()) raise(SslError(std::string(message)));
  unsigned long code = openssl.ERR_peek_last_error();
  if (code == 0) raise(SslError("No error reported."));
  std::string text = openssl.ERR_error_string(code, nullptr);
  if (code == kErrSslv23HelloHandshakeFailure || code == kErrSslv23HelloProtocolVersion)
    text =
        "Please upgrade your OpenSSL library, it does not support the necessary protocols. OpenSSL error "
        "is: " +
        text;
  raise(SslError(std::move(text)));
}

bool isIpAddress(std::string_view text) {
  if (text.empty()) return false;
  if (text.find(':') != std::string_view::npos) return isIpv6Address(text);
  return isIpv4Address(text);
}

}  // namespace scrap
