// scrap: asks for a URL (or takes it from the command line), downloads the
// page, and reports the links that its built-in search descriptors find in it.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "cli/options.hpp"
#include "cli/progress_meter.hpp"
#include "cli/trusted_ca.hpp"
#include "html/builder.hpp"
#include "http/client.hpp"
#include "http/headers.hpp"
#include "net/tls/tls.hpp"
#include "pages/ordered_output.hpp"
#include "pages/page_run.hpp"
#include "pages/url_list.hpp"
#include "runtime/frames.hpp"
#include "runtime/report.hpp"
#include "runtime/signals.hpp"
#include "runtime/stdio.hpp"
#include "search/search.hpp"

namespace {

using namespace scrap;

// The user-agent text sent with every request: product, slash, version.
constexpr const char* kDefaultUserAgent = "scrap-httpclient/1.0";
// Pages fetched at once in the links mode unless --parallel says otherwise.
constexpr size_t kDefaultParallel = 8;
// What a page may hold of its output while the pages before it are still
// being read; past it, its download waits.
constexpr size_t kPageOutputBudget = 1 << 20;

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

// A download, with the meter (when there is one) shown while it runs and
// erased however it ends.
template <class Download>
auto withMeter(ProgressMeter* meter, Download download) {
  if (!meter) return download();
  struct Erase {
    ProgressMeter& meter;
    ~Erase() { meter.finish(); }
  } erase{*meter};
  meter->start();
  return download();
}

Bytes download(HttpClient& client, std::string_view url, ProgressMeter* meter) {
  return withMeter(meter, [&] { return getContent(client, url); });
}

// The links mode: no prompt and no echo, so that standard output holds
// nothing but links; each page's links resolved against the URL it came
// from after redirects, written as its body arrives. One page (one operand,
// or one URL on standard input) fails as the report does; of a list, each
// failing page is reported with its URL and the others go on. The exit
// status.
int listLinks(const Options& options, const SslContext& ssl) {
  pages::UrlList list = options.urls.empty() ? pages::UrlList(stdin) : pages::UrlList(options.urls);
  // Whether this is a list is known before the first page starts: a list's
  // failures are reported differently.
  size_t known = list.lookAhead(2);
  if (known == 0) raise(EOFError("EOF reached"));
  const bool single = known == 1;
  pages::OrderedOutput output(STDOUT_FILENO, STDERR_FILENO, kPageOutputBudget);
  pages::RunSettings settings;
  settings.parallel = single ? 1 : options.parallel ? options.parallel : kDefaultParallel;
  settings.list = {.json = options.json, .unique = options.unique, .sameHost = options.sameHost};
  settings.newClient = [&ssl, &options] {
    HttpHeaders headers = newHttpHeaders(false);
    if (options.compressed) headers.set("Accept-Encoding", "gzip, deflate");
    return newHttpClient(kDefaultUserAgent, 5, ssl, -1, headers);
  };
  settings.beforePage = [&options](HttpClient& client) { setTimeLimits(client, options); };
  settings.reportEachPage = !single;
  settings.lineBuffered = options.lineBuffered || isatty(STDOUT_FILENO);
  if (wantsProgressMeter(options.silent, STDERR_FILENO)) {
    auto started = std::chrono::steady_clock::now();
    settings.tick = [&output, started](size_t done, size_t failed, int64_t bytes) {
      if (std::chrono::steady_clock::now() - started < ProgressMeter::kQuietStart) return;
      output.status(std::to_string(done) + " pages done, " + std::to_string(failed) + " failed, " +
                    readableBytes(static_cast<double>(bytes)));
    };
  }
  pages::RunResult result = pages::runPages(list, settings, output);
  output.clearStatus();
  // Nobody reads the output any more: the run ends quietly, also when a
  // worker still waits on a silent peer (ending the process closes its
  // connection).
  if (result.abandoned) _exit(0);
  if (output.closed()) return 0;
  if (int code = output.writeError()) raise(IOError(osErrorMsg(code)));
  if (single) {
    if (result.firstFailure) std::rethrow_exception(result.firstFailure);
    return 0;
  }
  std::string summary =
      "Pages: " + std::to_string(result.done) + " done, " + std::to_string(result.failed) + " failed\n";
  ssize_t ignored = write(STDERR_FILENO, summary.data(), summary.size());
  (void)ignored;
  return result.failed > 0 ? 1 : 0;
}

int runFlow(const Options& options) {
  SCRAP_FRAME("main", CallSite{});
  // Made before the prompt, so a machine without usable CA certificates (or
  // an unusable --cacert file) fails before anything is asked.
  SslContext ssl = options.caFile ? newContextTrusting(*options.caFile) : getDefaultSSL();
  if (options.links) return listLinks(options, ssl);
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
  return 0;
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
    int status = runFlow(line.options);
    flushOutput();
    return status;
  } catch (const Exception& error) {
    writeUnhandledReport(error);
    return 1;
  }
}
