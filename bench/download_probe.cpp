// Downloads one URL with the HTTP client alone (no prompt, no parsing) and
// prints the body's length: the HTTP part of the program's run, for timing
// against other clients (download_bench.sh). The TLS context, whose trusted
// certificates take tens of milliseconds to load, is made only for https.
#include <cstdio>
#include <string_view>

#include "http/client.hpp"
#include "net/tls/tls.hpp"
#include "runtime/report.hpp"

int main(int argc, char** argv) {
  using namespace scrap;
  if (argc != 2) {
    std::fprintf(stderr, "usage: download_probe URL\n");
    return 2;
  }
  try {
    std::string_view url = argv[1];
    SslContext tls;
    if (url.size() > 6 && (url.substr(0, 6) == "https:" || url.substr(0, 6) == "HTTPS:")) {
      loadOpenSSL();
      tls = getDefaultSSL();
    }
    HttpClient client = newHttpClient("scrap-httpclient/1.0", 5, tls, -1, newHttpHeaders(false));
    Bytes body = getContent(client, url);
    close(client);
    std::printf("%zu\n", body.size());
  } catch (const Exception& error) {
    writeUnhandledReport(error);
    return 1;
  }
  return 0;
}
