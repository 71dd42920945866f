// Downloads one https URL and throws the page away, for the download
// benchmark (tls_download_bench.sh), in one of two ways:
//
//   tls_fetch client URL CA_BUNDLE
//   tls_fetch socket HOST PORT NAME PATH CA_BUNDLE
//
// `client` is the program's own way: getContent with a client like the
// program's, the whole page in memory. `socket` uses the TLS socket layer
// alone: it connects to HOST:PORT, wraps the connection for NAME, sends a GET
// for PATH with "Connection: close" and reads the response to the end of the
// stream in blocks of 4000 bytes, keeping none of them. Both trust only
// CA_BUNDLE and print the number of bytes of the page.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/client.hpp"
#include "http/headers.hpp"
#include "net/socket.hpp"
#include "net/tls/tls.hpp"
#include "runtime/report.hpp"
#include "runtime/signals.hpp"

namespace {

using namespace scrap;

SslContext trusting(const char* bundle) {
  return newContext(SslProtVersion::protSSLv23, SslCVerifyMode::CVerifyPeer, "", "", kDefaultCipherList, "",
                    bundle);
}

long long throughClient(const char* url, const char* bundle) {
  HttpClient client = newHttpClient("scrap-httpclient/1.0", 5, trusting(bundle), -1, newHttpHeaders(false));
  Bytes page = getContent(client, url);
  close(client);
  return static_cast<long long>(page.size());
}

long long throughSocket(const char* host, const char* port, const char* name, const char* path,
                        const char* bundle) {
  Socket socket = dial(host, static_cast<uint16_t>(std::atoi(port)));
  wrapConnectedSocket(trusting(bundle), *socket, SslHandshakeType::handshakeAsClient, name);
  send(*socket, std::string("GET ") + path + " HTTP/1.1\r\nHost: " + name + "\r\nConnection: close\r\n\r\n");
  for (std::string line = recvLine(*socket); line != "\r\n"; line = recvLine(*socket))
    if (line.empty()) raise(IOError("the connection ended inside the response head"));
  long long body = 0;
  for (;;) {
    std::string block = recv(*socket, kSocketBufferSize);
    if (block.empty()) break;
    body += static_cast<long long>(block.size());
  }
  close(*socket);
  return body;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc > 1 ? argv[1] : "";
  if (!(mode == "client" && argc == 4) && !(mode == "socket" && argc == 7)) {
    std::fprintf(stderr,
                 "usage: tls_fetch client URL CA_BUNDLE\n"
                 "       tls_fetch socket HOST PORT NAME PATH CA_BUNDLE\n");
    return 2;
  }
  installSignalHandlers();
  try {
    loadOpenSSL();
    long long bytes = mode == "client" ? throughClient(argv[2], argv[3])
                                       : throughSocket(argv[2], argv[3], argv[4], argv[5], argv[6]);
    std::printf("%lld\n", bytes);
  } catch (const Exception& error) {
    writeUnhandledReport(error);
    return 1;
  }
  return 0;
}
