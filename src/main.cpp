// scrap: asks for a URL, downloads the page, and reports the links that its
// built-in search descriptors find in it.
#include <cstdio>
#include <new>

#include "net/openssl.hpp"
#include "net/tls.hpp"
#include "runtime/frames.hpp"
#include "runtime/report.hpp"
#include "runtime/signals.hpp"
#include "runtime/stdio.hpp"
#include "scrap.hpp"

namespace {

using namespace scrap;

// The user-agent text sent with every request: product, slash, version.
constexpr const char* kDefaultUserAgent = "scrap-httpclient/1.0";

void runFlow() {
  SCRAP_FRAME("main", CallSite{});
  // Made before the prompt, so a machine without usable CA certificates fails
  // before anything is asked.
  SslContext ssl = getDefaultSSL();
  echoBinSafe({"URL:"});
  std::string url = readLine(stdin);
  echoBinSafe({"given url is: ", url});
  (void)kDefaultUserAgent;
  raise(IOError("downloading is not built into this version yet"));
}

}  // namespace

int main() {
  installSignalHandlers();
  std::set_new_handler(outOfMemory);
  try {
    loadOpenSSL();
    runFlow();
  } catch (const Exception& error) {
    writeUnhandledReport(error);
    return 1;
  }
  return 0;
}
