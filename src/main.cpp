// scrap: asks for a URL, downloads the page, and reports the links that its
// built-in search descriptors find in it.
#include <cstdio>
#include <new>

#include "html/builder.hpp"
#include "http/client.hpp"
#include "http/headers.hpp"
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
  HttpHeaders headers = newHttpHeaders(false);
  HttpClient client = newHttpClient(kDefaultUserAgent, 5, ssl, -1, headers);
  echoBinSafe({"URL:"});
  std::string url = readLine(stdin);
  echoBinSafe({"given url is: ", url});
  // The client is closed whatever happens from here on; a failure of that
  // close is reported like any other (it then carries the first one as its
  // previous error).
  try {
    // The page text moves into the Document, which the tree's texts point into.
    Document html(getContent(client, url));
    XmlNode node = parseHtml(html);
    Entry entry;
    for (Descriptor& descriptor : builtinDescriptors())
      entry.desc.push_back(std::move(descriptor));
    echoBinSafe({toString(entry)});
    getEntryFromHtml(entry, node);
    // Leaving the block releases the search list, then the tree.
  } catch (const Exception&) {
    close(client);
    throw;
  }
  close(client);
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
