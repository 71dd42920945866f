// Downloads one https URL's body over the TLS socket layer and throws it
// away, for the download benchmark (tls_download_bench.sh):
//
//   tls_fetch HOST PORT NAME PATH CA_BUNDLE
//
// connects to HOST:PORT, wraps the connection for NAME (SNI and certificate
// check) with a context trusting only CA_BUNDLE, sends a GET for PATH with
// "Connection: close" and reads the response to the end of the stream in
// blocks of 4000 bytes, the way the HTTP client reads a body. Prints the
// number of bytes after the head.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/openssl.hpp"
#include "net/socket.hpp"
#include "net/tls.hpp"
#include "runtime/report.hpp"
#include "runtime/signals.hpp"

int main(int argc, char** argv) {
  using namespace scrap;
  if (argc != 6) {
    std::fprintf(stderr, "usage: tls_fetch HOST PORT NAME PATH CA_BUNDLE\n");
    return 2;
  }
  installSignalHandlers();
  try {
    loadOpenSSL();
    SslContext context = newContext(SslProtVersion::protSSLv23, SslCVerifyMode::CVerifyPeer, "", "",
                                    kDefaultCipherList, "", argv[5]);
    Socket socket = dial(argv[1], static_cast<uint16_t>(std::atoi(argv[2])));
    wrapConnectedSocket(context, *socket, SslHandshakeType::handshakeAsClient, argv[3]);
    send(*socket,
         std::string("GET ") + argv[4] + " HTTP/1.1\r\nHost: " + argv[3] + "\r\nConnection: close\r\n\r\n");
    for (std::string line = recvLine(*socket); line != "\r\n"; line = recvLine(*socket))
      if (line.empty()) raise(IOError("the connection ended inside the response head"));
    long long body = 0;
    for (;;) {
      std::string block = recv(*socket, kSocketBufferSize);
      if (block.empty()) break;
      body += static_cast<long long>(block.size());
    }
    close(*socket);
    std::printf("%lld\n", body);
  } catch (const Exception& error) {
    writeUnhandledReport(error);
    return 1;
  }
  return 0;
}
