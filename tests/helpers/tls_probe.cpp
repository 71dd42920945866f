// Starts up the way the real program does (signal set-up, TLS library,
// default context) and prints "OK " and the trusted-certificate location
// that loaded. `tls_probe handshake PORT NAME` then makes one TLS handshake
// with 127.0.0.1:PORT through the default context and checks the server's
// certificate against NAME (a host name or an IP literal), printing
// "handshake: ok" or "handshake: failed: TEXT", then "name: ok" or
// "name: mismatch".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include <cstdlib>
#include <new>
#include <string>

#include "net/tls/context.hpp"
#include "net/tls/openssl.hpp"
#include "runtime/frames.hpp"
#include "runtime/report.hpp"
#include "runtime/signals.hpp"
#include "runtime/stdio.hpp"

namespace {

using namespace scrap;

int connectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) raiseOSError(errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) raiseOSError(errno);
  return fd;
}

void handshake(const SslContext& context, int port, const std::string& name) {
  ensureTrustLoaded(*context);
  int fd = connectLoopback(port);
  SSL* ssl = openssl.SSL_new(context->context);
  SCRAP_ASSERT(ssl != nullptr, "SSL_new");
  SCRAP_ASSERT(openssl.SSL_set_fd(ssl, fd) == 1, "SSL_set_fd");
  bool ip = isIpAddress(name);
  if (!ip) SSL_set_tlsext_host_name(ssl, name.c_str());
  openssl.ERR_clear_error();
  if (openssl.SSL_connect(ssl) == 1) {
    echoBinSafe({"handshake: ok"});
    X509* cert = SSL_get_peer_certificate(ssl);
    SCRAP_ASSERT(cert != nullptr, "a verified peer has a certificate");
    int matches = ip ? X509_check_ip_asc(cert, name.c_str(), 0) : certificateNamesHost(cert, name);
    openssl.X509_free(cert);
    echoBinSafe({"name: ", matches == 1 ? "ok" : "mismatch"});
    if (SSL_in_init(ssl) == 0) openssl.SSL_shutdown(ssl);
  } else {
    unsigned long code = openssl.ERR_peek_last_error();
    echoBinSafe({"handshake: failed: ", code ? openssl.ERR_error_string(code, nullptr) : "no error queued"});
  }
  openssl.SSL_free(ssl);
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  installSignalHandlers();
  std::set_new_handler(outOfMemory);
  try {
    loadOpenSSL();
    SCRAP_FRAME("main", CallSite{});
    SslContext context = getDefaultSSL();
    echoBinSafe({"OK ", context->caLocation});
    if (argc == 4 && std::string(argv[1]) == "handshake") handshake(context, std::atoi(argv[2]), argv[3]);
  } catch (const Exception& error) {
    writeUnhandledReport(error);
    return 1;
  }
  return 0;
}
