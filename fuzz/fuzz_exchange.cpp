// Runs one request through the client's exchange loop (redirects, kept and
// fresh connections, interim responses, error statuses, failed look-ups and
// refused connects) against peers made of the input: a fake resolver knows
// a few hosts, and each connection it opens replies with the next script.
// The run is made three times, the scripts' reads delivered whole, cut where
// the input says, and one byte per read; what the caller sees (the response
// or the failure), the connections opened and every byte sent on them must
// not depend on the cuts. Within a run: a new connection is opened only once
// every earlier one is closed or dropped, no request is sent past the
// redirect budget (each may go out twice, when a kept connection turned out
// to be gone), every request is a complete head, and once the client is
// closed no connection it opened is left open.
//
// Input: a flags byte (bits 0-2: the redirect budget; bits 3-4: GET, HEAD,
// POST with a body, or PUT; bit 5: the scripts end in a reset, not a close;
// bit 6: bodies are not read), a byte choosing the first URL, a byte n, then
// n bytes that give the cuts (cutsFrom, the same for every connection), then
// the scripts, separated by the line "#next".
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fake_connection.hpp"
#include "http/client.hpp"
#include "runtime/ascii.hpp"

namespace {

using namespace scrap;
using test::FakeStream;

constexpr std::string_view kScriptSeparator = "\n#next\n";
constexpr const char* kFirstUrls[] = {
    "http://a.test/page", "https://a.test/page?q=1", "http://b.test:8080/dir/",
    "http://A.test:80/x", "https://c.test:8443/",    "http://unknown.test/",
};
constexpr const char* kKnownHosts[] = {"a.test", "b.test", "c.test"};

void check(bool condition, const char* what, const std::string& seen) {
  if (!condition) {
    std::fprintf(stderr, "exchange: %s\n%s\n", what, seen.c_str());
    std::abort();
  }
}

struct Dial {
  std::string host;
  uint16_t port;
  bool tls;
  std::shared_ptr<FakeStream::Record> record;
};

struct Run {
  std::string seen;  // everything the caller and the peers saw, as one text
  std::vector<Dial> dials;
  size_t requests = 0;
};

size_t countOf(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
    ++count;
  return count;
}

Run exchange(const std::vector<std::string_view>& scripts, std::string_view control, bool bytewise,
             FakeStream::Ending ending, int maxRedirects, HttpMethod method, bool getBody,
             const char* firstUrl) {
  Run run;
  size_t nextScript = 0;
  {
    HttpClient client = newHttpClient("fuzz/1.0", maxRedirects, nullptr, -1, newHttpHeaders(false));
    client.getBody = getBody;
    client.openConnection = [&](const std::string& host, uint16_t port, bool tls, const Deadline&) {
      for (const Dial& earlier : run.dials)
        check(earlier.record->closes > 0 || earlier.record->dropped,
              "a new connection while an earlier one is open", run.seen);
      bool known = false;
      for (const char* name : kKnownHosts)
        known = known || equalsIgnoreCaseAscii(host, name);
      if (!known) raise(IOError("Couldn't resolve address: " + host));
      if (nextScript == scripts.size()) raiseOSError(ECONNREFUSED);
      std::string_view bytes = scripts[nextScript++];
      std::vector<size_t> cuts =
          bytewise ? FakeStream::everyByte(bytes.size()) : fuzz::cutsFrom(control, bytes.size());
      auto record = std::make_shared<FakeStream::Record>();
      run.dials.push_back({host, port, tls, record});
      return test::fakeSocket(
          std::make_unique<FakeStream>(std::string(bytes), std::move(cuts), ending, record));
    };
    try {
      Response response = request(client, firstUrl, method, method == HttpMethod::httpPost ? "data" : "");
      run.seen += "status " + response.status + "\n";
      for (const auto& [name, value] : response.headers)
        run.seen += "header " + name + ": " + value + "\n";
      run.seen += "body " + response.bodyStream.readAll() + "\n";
    } catch (const Exception& error) {
      run.seen += std::string(error.kindName()) + ": " + error.message() + "\n";
      check(std::string_view(error.kindName()) != "AssertionDefect", "an internal check failed", run.seen);
    }
    run.seen += client.connected() ? "connected\n" : "not connected\n";
    close(client);
    for (const Dial& dial : run.dials)
      check(dial.record->closes > 0 || dial.record->dropped, "a connection left open", run.seen);
  }
  for (const Dial& dial : run.dials) {
    run.seen += "dial " + dial.host + ":" + std::to_string(dial.port) + (dial.tls ? " tls" : "") +
                " closed " + std::to_string(dial.record->closes) + "\n" + dial.record->written + "\n";
    const std::string& sent = dial.record->written;
    // Every head ends in an empty line; a body ("data") follows only a POST's.
    size_t heads = countOf(sent, " HTTP/1.1\r\n");
    check(heads > 0, "a connection opened for no request", run.seen);
    check(countOf(sent, "\r\n\r\n") == heads, "a request head left incomplete", run.seen);
    run.requests += heads;
  }
  check(run.requests <= 2 * (static_cast<size_t>(maxRedirects) + 1), "a request past the redirect budget",
        run.seen);
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every byte is one read in the bytewise run: the input stays small.
  if (size < 3 || size > 8 * 1024) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const uint8_t flags = data[0];
  const int maxRedirects = flags & 7;
  constexpr HttpMethod kMethods[] = {HttpMethod::httpGet, HttpMethod::httpHead, HttpMethod::httpPost,
                                     HttpMethod::httpPut};
  const HttpMethod method = kMethods[(flags >> 3) & 3];
  const auto ending = flags & 0x20 ? FakeStream::Ending::reset : FakeStream::Ending::close;
  const bool getBody = !(flags & 0x40);
  const char* firstUrl = kFirstUrls[data[1] % std::size(kFirstUrls)];
  const size_t controlLength = std::min<size_t>(data[2], size - 3);
  std::string_view control = input.substr(3, controlLength);
  std::string_view rest = input.substr(3 + controlLength);
  std::vector<std::string_view> scripts;
  for (size_t from = 0;;) {
    size_t end = rest.find(kScriptSeparator, from);
    if (end == std::string_view::npos) {
      scripts.push_back(rest.substr(from));
      break;
    }
    scripts.push_back(rest.substr(from, end - from));
    from = end + kScriptSeparator.size();
  }

  const Run whole = exchange(scripts, {}, false, ending, maxRedirects, method, getBody, firstUrl);
  const Run cut = exchange(scripts, control, false, ending, maxRedirects, method, getBody, firstUrl);
  const Run bytewise = exchange(scripts, {}, true, ending, maxRedirects, method, getBody, firstUrl);
  if (cut.seen != whole.seen || bytewise.seen != whole.seen) {
    std::fprintf(stderr, "whole:\n%s\ncut:\n%s\nbytewise:\n%s\n", whole.seen.c_str(), cut.seen.c_str(),
                 bytewise.seen.c_str());
    std::abort();
  }
  return 0;
}
