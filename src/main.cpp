// scrap: asks for a URL (or takes it from the command line), downloads the
// page, and reports the links that its built-in search descriptors find in it.
#include <unistd.h>

#include <cstdio>
#include <new>
#include <optional>

#include "html/builder.hpp"
#include "http/client.hpp"
#include "http/headers.hpp"
#include "net/tls/tls.hpp"
#include "options.hpp"
#include "progress_meter.hpp"
#include "runtime/frames.hpp"
#include "runtime/report.hpp"
#include "runtime/signals.hpp"
#include "runtime/stdio.hpp"
#include "scrap.hpp"
#include "trusted_ca.hpp"

namespace {

using namespace scrap;

// The user-agent text sent with every request: product, slash, version.
constexpr const char* kDefaultUserAgent = "scrap-httpclient/1.0";

// The limits of the command line, in the client; they start counting when
// the download does, not while the URL is being typed.
void setTimeLimits(HttpClient& client, const Options& options) {
  if (const std::optional<SecondsOption>& limit = options.connectTimeout; limit && limit->ms > 0) {
    client.connectTimeout = limit->ms;
    client.connectTimeoutExpired = "Connecting took longer than --connect-timeout " + limit->text + " s.";
  }
  if (const std::optional<SecondsOption>& limit = options.maxTime; limit && limit->ms > 0)
    client.deadline =
        Deadline::after(limit->ms, "Transfer took longer than --max-time " + limit->text + " s.");
}

// The download, with the meter (when there is one) shown while it runs and
// erased however it ends.
Bytes download(HttpClient& client, std::string_view url, ProgressMeter* meter) {
  if (!meter) return getContent(client, url);
  struct Erase {
    ProgressMeter& meter;
    ~Erase() { meter.finish(); }
  } erase{*meter};
  meter->start();
  return getContent(client, url);
}

void runFlow(const Options& options) {
  SCRAP_FRAME("main", CallSite{});
  // Made before the prompt, so a machine without usable CA certificates (or
  // an unusable --cacert file) fails before anything is asked.
  SslContext ssl = options.caFile ? newContextTrusting(*options.caFile) : getDefaultSSL();
  HttpHeaders headers = newHttpHeaders(false);
  // What a compressed page may come in; it is decoded whatever the request said.
  if (options.compressed) headers.set("Accept-Encoding", "gzip, deflate");
  HttpClient client = newHttpClient(kDefaultUserAgent, 5, ssl, -1, headers);
  std::optional<ProgressMeter> meter;
  if (wantsProgressMeter(options.silent, STDERR_FILENO))
    attachProgressMeter(client, meter.emplace(STDERR_FILENO));
  // A URL on the command line is used as if it had been typed: the output is
  // the same, prompt included, and standard input is not read.
  echoBinSafe({"URL:"});
  std::string url = options.url ? *options.url : readLine(stdin);
  echoBinSafe({"given url is: ", url});
  // The lines so far are seen before the program waits on the network.
  flushOutput();
  // The client is closed whatever happens from here on; a failure of that
  // close is reported like any other (it then carries the first one as its
  // previous error).
  try {
    setTimeLimits(client, options);
    // The page text moves into the Document, which the tree's texts point into.
    Document html(download(client, url, meter ? &*meter : nullptr));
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

// Writes a whole text to a standard stream.
void writeText(FILE* stream, const std::string& text) {
  fwrite(text.data(), 1, text.size(), stream);
  fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
  keepStandardStreamsOpen();
  installSignalHandlers();
  std::set_new_handler(outOfMemory);
  // Help, version and usage errors need neither the TLS library nor the
  // network.
  CommandLine line = parseCommandLine(std::span<char* const>(argv + (argc > 0 ? 1 : 0), argv + argc));
  switch (line.action) {
    case CommandLine::Action::help:
      writeText(stdout, helpText());
      return 0;
    case CommandLine::Action::version:
      writeText(stdout, versionText());
      return 0;
    case CommandLine::Action::usageError:
      writeText(stderr, usageErrorText(line.error));
      return 2;
    case CommandLine::Action::run:
      break;
  }
  setUpStandardOutput(line.options.lineBuffered);
  try {
    loadOpenSSL();
    runFlow(line.options);
    flushOutput();
  } catch (const Exception& error) {
    writeUnhandledReport(error);
    return 1;
  }
  return 0;
}
