// Opening libcrypto and libssl by name, and the entry points looked up in them.
#include "net/tls/openssl.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace scrap {

// Binds the TLS library at run time along two routes. loadOpenSSL fills the table below from its
// own two handles and ends the process if a required name is missing. Everything else goes through
// sslSymNullable and utilSymNullable, which keep separate, lazily opened handles and yield null
// for a missing name, so each wrapper decides whether to fall back to an older name, return a
// default or raise. loadOpenSSL has to come first, because wrappers that call through the table
// would otherwise call a null pointer. Handles and most lookup results stay in process-wide
// variables once found.
OpenSslEntryPoints openssl = {};

namespace {

// Handles opened at start-up; never closed.
void* cryptoLib = nullptr;
void* sslLib = nullptr;

// The handshake state entry points, looked up once at start-up.
entry::SSL_in_init sslInInit = nullptr;
entry::SSL_in_init sslState = nullptr;

bool loaded = false;

// Opens the first candidate of the pattern that loads, or returns null.
void* openLibrary(std::string_view pattern) {
  // RTLD_NOW binds all of a library's undefined symbols while it opens, so a candidate that cannot
  // be bound fails here and the next name gets its turn, instead of the process failing at some
  // later call.
  for (const std::string& name : libraryCandidates(pattern))
    if (void* handle = dlopen(name.c_str(), RTLD_NOW)) return handle;
  return nullptr;
}

// Start-up reports bypass the error machinery: nothing is running yet that
// could clean up, and the report must not depend on the library that failed.
[[noreturn]] void startupFailure(const std::string& text) {
  // Text already buffered for stderr goes out first, since the raw write below bypasses that
  // buffer and would otherwise overtake it.
  fflush(stderr);
  ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
  (void)ignored;
  fflush(stderr);
  exit(1);
}

[[noreturn]] void couldNotLoad(std::string_view pattern) {
  std::string text = "could not load: ";
  text += pattern;
  text +=
      "\n(the TLS library is opened by these names at start-up: install OpenSSL, or run with "
      "LD_DEBUG=libs to see where the dynamic loader looked and why)\n";
  startupFailure(text);
}

// Fn is deduced from the table field, so the symbol is cast to whatever type that field declares.
// Nothing checks that the name and the field belong together; a mismatched pair compiles and goes
// wrong at the call. When this returns, the slot is not null.
template <class Fn>
void require(void* library, const char* name, Fn& slot) {
  void* symbol = dlsym(library, name);
  if (!symbol) startupFailure(std::string("could not import: ") + name + "\n");
  slot = reinterpret_cast<Fn>(symbol);
}

// The lazily opened handles of the optional lookups. A handle that does not
// open is remembered as such, so it is tried only once.
struct LazyHandle {
  // Kept apart from the handle because a null handle alone could mean either "not tried yet" or
  // "tried and failed".
  bool tried = false;
  void* handle = nullptr;
};
LazyHandle lazySsl, lazyCrypto, programSelf;

// Opening a library the process already holds yields that same library with a higher reference
// count, so this does not map a second copy beside the one loadOpenSSL opened.
void* lazyOpen(LazyHandle& lazy, std::string_view pattern) {
  if (!lazy.tried) {
    lazy.tried = true;
    lazy.handle = openLibrary(pattern);
  }
  return lazy.handle;
}

void* programSymbols() {
  if (!programSelf.tried) {
    programSelf.tried = true;
    // A null file name asks for the program itself. Lookups through this handle cover the
    // executable and the libraries loaded with it, which is how a TLS library linked into the
    // program would be found.
    programSelf.handle = dlopen(nullptr, RTLD_NOW);
  }
  return programSelf.handle;
}

void* lookup(void* library, std::string_view name, std::string_view alternate) {
  if (!library) return nullptr;
  // dlsym needs a terminated C string, which a string_view does not promise, hence the temporary
  // copy.
  if (void* symbol = dlsym(library, std::string(name).c_str())) return symbol;
  if (alternate.empty()) return nullptr;
  return dlsym(library, std::string(alternate).c_str());
}

// A null symbol stays null through the cast, so callers can test the typed pointer directly.
template <class Fn>
Fn symbolAs(void* symbol) {
  return reinterpret_cast<Fn>(symbol);
}

void initialiseLibrary(CallSite site) {
  // The two initialisers differ in their parameters, so each is looked up on
  // its own rather than as alternates of one lookup.
  int result;
  if (auto initSsl = symbolAs<entry::OPENSSL_init_ssl>(sslSymNullable("OPENSSL_init_ssl"))) {
    result = initSsl(0, nullptr);
  } else {
    auto libraryInit = symbolAs<entry::SSL_library_init>(sslSymNullable("SSL_library_init"));
    if (!libraryInit) raise(LibraryError("could not find symbol: SSL_library_init"), site);
    result = libraryInit();
  }
  SCRAP_ASSERT(result == 1, "the TLS library failed to initialise");
  // Error strings and algorithm tables are loaded explicitly only by the old
  // libraries; newer ones do it on demand and lack these names.
  if (auto loadErrorStrings =
          symbolAs<entry::SSL_load_error_strings>(sslSymNullable("SSL_load_error_strings")))
    loadErrorStrings();
  if (auto loadBioStrings = symbolAs<entry::ERR_load_BIO_strings>(utilSymNullable("ERR_load_BIO_strings")))
    loadBioStrings();
  if (auto addAlgorithms =
          symbolAs<entry::OPENSSL_add_all_algorithms_conf>(sslSymNullable("OPENSSL_add_all_algorithms_conf")))
    addAlgorithms();
}

}  // namespace

// Pops a pattern, expands its first group and pushes the results back until no group is left. For
// "a(x|y)(1|2)" the first round gives "ax(1|2)" and "ay(1|2)"; "ax(1|2)" is popped next, and the
// final order is ax1, ax2, ay1, ay2.
std::vector<std::string> libraryCandidates(std::string_view pattern) {
  // Depth first with an explicit stack, so the alternatives keep their order.
  std::vector<std::string> names;
  std::vector<std::string> pending{std::string(pattern)};
  while (!pending.empty()) {
    std::string current = std::move(pending.back());
    pending.pop_back();
    size_t open = current.find('(');
    size_t close = open == std::string::npos ? open : current.find(')', open + 1);
    // Without a closing parenthesis the text counts as a finished name, so a lone "(" is kept
    // literally.
    if (close == std::string::npos) {
      names.push_back(std::move(current));
      continue;
    }
    // These views point into current, which must stay unchanged until the expanded names have been
    // built as copies.
    std::string_view text = current;
    std::string_view before = text.substr(0, open), after = text.substr(close + 1);
    std::string_view choices = text.substr(open + 1, close - open - 1);
    std::vector<std::string> expanded;
    for (size_t start = 0;;) {
      size_t bar = choices.find('|', start);
      std::string name(before);
      // With the choices ".3|", the first round takes ".3" and sets start to 3, the length of the
      // text. substr accepts that position and gives an empty piece, so a trailing bar produces
      // the bare name.
      name += choices.substr(start, bar == std::string_view::npos ? bar : bar - start);
      name += after;
      expanded.push_back(std::move(name));
      if (bar == std::string_view::npos) break;
      start = bar + 1;
    }
    // Pushed in reverse because the stack hands back the last entry first; the first alternative
    // must end up on top.
    for (auto it = expanded.rbegin(); it != expanded.rend(); ++it)
      pending.push_back(std::move(*it));
  }
  return names;
}

void loadOpenSSL(CallSite site) {
  if (loaded) return;
  // libcrypto is opened and checked before libssl, so a missing one is reported under its own name
  // and not as a libssl that failed to open.
  cryptoLib = openLibrary(kLibCryptoPattern);
  if (!cryptoLib) couldNotLoad(kLibCryptoPattern);
  OpenSslEntryPoints& t = openssl;
  require(cryptoLib, "ERR_peek_last_error", t.ERR_peek_last_error);
  require(cryptoLib, "ERR_error_string", t.ERR_error_string);
  sslLib = openLibrary(kLibSslPattern);
  if (!sslLib) couldNotLoad(kLibSslPattern);
  require(sslLib, "SSL_CTX_new", t.SSL_CTX_new);
  require(sslLib, "SSL_CTX_set_cipher_list", t.SSL_CTX_set_cipher_list);
  require(sslLib, "SSL_CTX_ctrl", t.SSL_CTX_ctrl);
  require(sslLib, "SSL_CTX_set_verify", t.SSL_CTX_set_verify);
  require(sslLib, "SSL_CTX_use_certificate_chain_file", t.SSL_CTX_use_certificate_chain_file);
  require(sslLib, "SSL_CTX_use_PrivateKey_file", t.SSL_CTX_use_PrivateKey_file);
  require(sslLib, "SSL_CTX_check_private_key", t.SSL_CTX_check_private_key);
  require(sslLib, "SSL_CTX_load_verify_locations", t.SSL_CTX_load_verify_locations);
  require(cryptoLib, "ERR_clear_error", t.ERR_clear_error);
  require(sslLib, "SSL_shutdown", t.SSL_shutdown);
  require(sslLib, "SSL_get_error", t.SSL_get_error);
  require(sslLib, "SSL_free", t.SSL_free);
  require(sslLib, "SSL_new", t.SSL_new);
  require(sslLib, "SSL_set_fd", t.SSL_set_fd);
  require(sslLib, "SSL_ctrl", t.SSL_ctrl);
  require(sslLib, "SSL_connect", t.SSL_connect);
  // A handle's lookups include its dependencies, so libssl's handle finds
  // these two in libcrypto.
  require(sslLib, "X509_check_host", t.X509_check_host);
  require(sslLib, "X509_free", t.X509_free);
  require(sslLib, "SSL_accept", t.SSL_accept);
  require(sslLib, "SSL_write", t.SSL_write);
  require(sslLib, "SSL_pending", t.SSL_pending);
  require(sslLib, "SSL_read", t.SSL_read);
  // Speaks for the required table alone: the optional lookups and the initialisation still follow.
  // openSslLoaded and SSL_CTX_free go by this flag.
  loaded = true;
  // Either of these two may come back null; SSL_in_init raises only when both are.
  sslInInit = symbolAs<entry::SSL_in_init>(sslSymNullable("SSL_in_init", {}, site));
  sslState = symbolAs<entry::SSL_in_init>(sslSymNullable("SSL_state", {}, site));
  initialiseLibrary(site);
}

bool openSslLoaded() {
  return loaded;
}

void* sslSymNullable(std::string_view name, std::string_view alternate, CallSite site) {
  void* library = lazyOpen(lazySsl, kLibSslPattern);
  // Only a libssl that does not open raises. A missing symbol is reported as null, and the caller
  // chooses what that means.
  if (!library) raise(LibraryError("Could not load SSL using " + std::string(kLibSslPattern)), site);
  // Both names are tried in the library before the program is searched, so the alternate found in
  // libssl wins over the first name found in the program.
  if (void* symbol = lookup(library, name, alternate)) return symbol;
  return lookup(programSymbols(), name, alternate);
}

void* utilSymNullable(std::string_view name, std::string_view alternate) {
  // lookup takes a null library as "not found", so a libcrypto that does not open simply leads on
  // to the program's own symbols.
  if (void* symbol = lookup(lazyOpen(lazyCrypto, kLibCryptoPattern), name, alternate)) return symbol;
  return lookup(programSymbols(), name, alternate);
}

unsigned long getOpenSSLVersion() {
  auto version = symbolAs<entry::OpenSSL_version_num>(utilSymNullable("OpenSSL_version_num", "SSLeay"));
  // Zero compares below every version constant, so a library that reports nothing is handled as an
  // old one.
  return version ? version() : 0;
}

const SSL_METHOD* loadPSSLMethod(CallSite site) {
  auto method = symbolAs<entry::TLS_method>(sslSymNullable("TLS_method", "SSLv23_method", site));
  if (!method) raise(LibraryError("Could not load TLS_method nor SSLv23_method"), site);
  return method();
}

int SSL_CTX_set_ciphersuites(SSL_CTX* ctx, const char* suites, CallSite site) {
  static bool lookedUp = false;
  static entry::SSL_CTX_set_ciphersuites setSuites = nullptr;
  // The flag is separate from the pointer so that a missing entry point is also remembered: later
  // calls raise below without searching again. If the lookup itself raises, the flag stays unset
  // and the next call repeats it.
  if (!lookedUp) {
    setSuites =
        symbolAs<entry::SSL_CTX_set_ciphersuites>(sslSymNullable("SSL_CTX_set_ciphersuites", {}, site));
    lookedUp = true;
  }
  if (!setSuites) raise(LibraryError("could not find symbol: SSL_CTX_set_ciphersuites"), site);
  return setSuites(ctx, suites);
}

long SSLCTXSetMode(SSL_CTX* ctx, long mode) {
  // Setting the mode is a macro over the control call in the library's headers, not an exported
  // function, so there is no symbol to look up and the command number is given here.
  constexpr int kCtrlMode = 33;
  return openssl.SSL_CTX_ctrl(ctx, kCtrlMode, mode, nullptr);
}

long SSL_CTX_set_ecdh_auto(SSL_CTX* ctx, long onOff) {
  constexpr int kCtrlSetEcdhAuto = 94;
  unsigned long version = getOpenSSLVersion();
  // The fork's 0x20000000 is numerically above 0x10100000, so it needs its own test. 0x1000200f
  // makes the control call, 0x30000000 does not.
  if (version < kOpenSsl110 || version == kOpenSslForkVersion)
    return openssl.SSL_CTX_ctrl(ctx, kCtrlSetEcdhAuto, onOff, nullptr);
  return 1;  // always on from 1.1.0
}

long SSL_set_tlsext_host_name(SSL* ssl, const char* name) {
  constexpr int kCtrlSetTlsextHostname = 55;
  constexpr long kNameTypeHostName = 0;
  return openssl.SSL_ctrl(ssl, kCtrlSetTlsextHostname, kNameTypeHostName, const_cast<char*>(name));
}

int SSL_in_init(const SSL* ssl, CallSite site) {
  // The old state word has the "before" and "in init" bits at 0x3000.
  constexpr int kStateInInitMask = 0x3000;
  if (sslInInit) return sslInInit(ssl);
  // Callers may rely only on zero or non-zero: a state word of 0x1120 gives 0x1000, while 0x03
  // gives 0.
  if (sslState) return sslState(ssl) & kStateInInitMask;
  raise(LibraryError("could not find symbol: SSL_in_init"), site);
}

X509* SSL_get_peer_certificate(const SSL* ssl, CallSite site) {
  // In 3.x headers the older name is merely a macro for the newer one, so there the alternate is
  // what gets found. Both functions hand the caller a reference of its own, so one function type
  // and one freeing rule fit both.
  auto peerCert = symbolAs<entry::SSL_get1_peer_certificate>(
      sslSymNullable("SSL_get_peer_certificate", "SSL_get1_peer_certificate", site));
  if (!peerCert)
    raise(LibraryError("Could not load SSL_get_peer_certificate or SSL_get1_peer_certificate"), site);
  return peerCert(ssl);
}

int X509_check_ip_asc(X509* cert, const char* address, unsigned flags, CallSite site) {
  auto checkIp = symbolAs<entry::X509_check_ip_asc>(utilSymNullable("X509_check_ip_asc"));
  if (!checkIp) raise(LibraryError("could not find symbol: X509_check_ip_asc"), site);
  return checkIp(cert, address, flags);
}

const AltNameEntryPoints& altNameEntryPoints(CallSite site) {
  static AltNameEntryPoints table = {};
  static bool found = false;
  if (found) return table;
  auto resolve = [&](auto& slot, const char* name, const char* alternate = "") {
    void* symbol = utilSymNullable(name, alternate);
    if (!symbol) raise(LibraryError(std::string("could not find symbol: ") + name), site);
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
  };
  // Filled as a local and copied to the table only when complete. If a lookup raises halfway, the
  // shared table is untouched, found stays false and the next call starts over.
  AltNameEntryPoints resolved;
  resolve(resolved.X509_get_ext_d2i, "X509_get_ext_d2i");
  resolve(resolved.OPENSSL_sk_num, "OPENSSL_sk_num", "sk_num");
  resolve(resolved.OPENSSL_sk_value, "OPENSSL_sk_value", "sk_value");
  resolve(resolved.GENERAL_NAME_get0_value, "GENERAL_NAME_get0_value");
  resolve(resolved.GENERAL_NAMES_free, "GENERAL_NAMES_free");
  table = resolved;
  found = true;
  return table;
}

namespace {

// The PEM reader's entry points, looked up once.
struct PemReader {
  entry::BIO_new_mem_buf newMemoryBuffer = nullptr;
  entry::BIO_free freeBio = nullptr;
  entry::PEM_read_bio readBlock = nullptr;
  entry::d2i_X509 decodeCertificate = nullptr;
  entry::CRYPTO_free freeMemory = nullptr;
  entry::ERR_set_mark setMark = nullptr;
  entry::ERR_pop_to_mark popToMark = nullptr;

  bool complete() const {
    return newMemoryBuffer && freeBio && readBlock && decodeCertificate && freeMemory && setMark && popToMark;
  }
};

const PemReader& pemReader() {
  // Looked up once, even when the result is incomplete: an entry point missing on first use counts
  // as missing for the rest of the run.
  static const PemReader reader = [] {
    PemReader r;
    r.newMemoryBuffer = symbolAs<decltype(r.newMemoryBuffer)>(utilSymNullable("BIO_new_mem_buf"));
    r.freeBio = symbolAs<decltype(r.freeBio)>(utilSymNullable("BIO_free"));
    r.readBlock = symbolAs<decltype(r.readBlock)>(utilSymNullable("PEM_read_bio"));
    r.decodeCertificate = symbolAs<decltype(r.decodeCertificate)>(utilSymNullable("d2i_X509"));
    r.freeMemory = symbolAs<decltype(r.freeMemory)>(utilSymNullable("CRYPTO_free"));
    r.setMark = symbolAs<decltype(r.setMark)>(utilSymNullable("ERR_set_mark"));
    r.popToMark = symbolAs<decltype(r.popToMark)>(utilSymNullable("ERR_pop_to_mark"));
    return r;
  }();
  return reader;
}

// The block names the library reads as certificates.
bool isCertificateBlock(const char* name) {
  std::string_view n = name ? name : "";
  return n == "CERTIFICATE" || n == "X509 CERTIFICATE" || n == "TRUSTED CERTIFICATE";
}

}  // namespace

bool firstPemCertificateDecodes(std::string_view text) {
  const PemReader& pem = pemReader();
  // The memory BIO takes its length as an int, so a text of more than 2147483647 bytes is turned
  // down before the cast could change its size.
  if (!pem.complete() || text.size() > static_cast<size_t>(INT32_MAX)) return false;
  // Running into the end of the text or a malformed block queues library errors. The mark lets
  // popToMark drop exactly those, so each way out of the loop below has to reach that call.
  pem.setMark();
  BIO* bio = pem.newMemoryBuffer(text.data(), static_cast<int>(text.size()));
  bool decodes = false;
  for (bool found = false; bio && !found;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    if (!pem.readBlock(bio, &name, &header, &data, &length)) break;
    // The first certificate block settles the answer: if it does not decode, the loop still ends
    // and the result is false. Other blocks, such as a key, are freed and passed over.
    found = isCertificateBlock(name);
    if (found) {
      // The decoder advances the pointer it is given, so it gets a copy; data must keep pointing
      // at the start of the buffer to be freed.
      const unsigned char* bytes = data;
      if (X509* cert = pem.decodeCertificate(nullptr, &bytes, length)) {
        decodes = true;
        openssl.X509_free(cert);
      }
    }
    // The reader allocated these three with the library's allocator, so they go back through its
    // own free function, in each round and whether or not the block was a certificate.
    pem.freeMemory(name, __FILE__, __LINE__);
    pem.freeMemory(header, __FILE__, __LINE__);
    pem.freeMemory(data, __FILE__, __LINE__);
  }
  if (bio) pem.freeBio(bio);
  pem.popToMark();
  return decodes;
}

void SSL_CTX_free(SSL_CTX* ctx) noexcept {
  if (!ctx || !loaded) return;
  // sslSymNullable can raise, and SslContextObj's destructor ends up here. An exception leaving a
  // noexcept function would terminate the process, so it is caught and the context stays unfreed.
  try {
    if (auto free = symbolAs<entry::SSL_CTX_free>(sslSymNullable("SSL_CTX_free"))) free(ctx);
  } catch (const Exception&) {
    // Without a libssl handle there is nothing to free the context with.
  }
}

}  // namespace scrap
