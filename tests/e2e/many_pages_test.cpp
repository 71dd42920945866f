// The links of many pages with the real binary: a list from standard input
// or the operands, fetched side by side from nginx, a scripted server and
// over TLS, the output in the order of the list whatever finishes first,
// one failing page among many, a page that never ends cut by --max-time,
// and a closed output pipe ending the run at once and quietly.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/nginx.hpp"
#include "support/process.hpp"
#include "support/sandbox.hpp"
#include "support/scripted_server.hpp"
#include "support/terminal.hpp"
#include "support/test_ca.hpp"

namespace scrap::test {
namespace {

using namespace std::chrono_literals;

// Runs the real binary over lists of generated pages and compares its output, its error text and
// its exit status with values built here. The fixture writes the pages into a fresh site directory
// before a test, and nginx serves them while scripted servers play the slow, silent or endless
// peers. The expected text comes from the same per-page formula that made the pages, so output
// order can be checked byte for byte. A server has to be started before its URL can be put into
// the list, since host and port are read from the running object.
constexpr int kPages = 20;

// Page i links to /i/0 ... /i/(n-1); sizes vary so that pages finish out
// of order.
std::string page(int i) {
  std::string text = "<!doctype html><title>page</title>\n";
  // The count is 50 for page 0, 87 for page 1, 420 for page 10 and 57 for page 11, where the
  // product 407 wraps past 400. linksOf() repeats this formula, so both must change together or
  // the expected output no longer fits the pages.
  int links = 50 + (i * 37) % 400;
  for (int j = 0; j < links; ++j)
    text += "<p>text of the page <a href=\"/" + std::to_string(i) + "/" + std::to_string(j) + "\">" +
            std::to_string(j) + "</a>\n";
  return text;
}

// The output expected for page i: its hrefs are paths from the root, so each one appears as the
// origin followed by the path, one to a line, in page order.
std::string linksOf(const std::string& origin, int i) {
  std::string lines;
  int links = 50 + (i * 37) % 400;
  for (int j = 0; j < links; ++j)
    lines += origin + "/" + std::to_string(i) + "/" + std::to_string(j) + "\n";
  return lines;
}

// The host is pasted in as it stands, so an IPv6 literal would have to arrive with its brackets
// already on.
std::string origin(const std::string& scheme, const std::string& host, int port) {
  return scheme + "://" + host + ":" + std::to_string(port);
}

// A page that answers after a while, with one link.
std::vector<Step> slowPage(std::chrono::milliseconds wait) {
  // The link is a path from the root, so a run prints it as this server's origin plus "/slow"; the
  // tests use that line to see where the slow page landed in the output.
  const std::string body = "<a href=\"/slow\">slow</a>";
  return {readHead(), pause(wait),
          sendBytes("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body),
          closeConnection()};
}

// A page that never ends: links for as long as the client reads.
std::vector<Step> endlessPage() {
  // The first call, with nothing written yet, yields the head. It carries no Content-Length and
  // announces a close, so the body has no end that the client could work out in advance.
  return {readHead(), sendGenerated([](size_t written) -> std::string {
            if (written == 0)
              return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n";
            // The number in the href depends on the total at the start of the block, so all
            // hundred links of a block are the same. Tests can therefore rely on the "/n" prefix
            // but not on particular numbers.
            std::string block;
            for (int i = 0; i < 100; ++i)
              block += "<a href=\"/n" + std::to_string(written % 1000) + "\">n</a>\n";
            return block;
          })};
}

class ManyPages : public TestCaSuite {
 protected:
  void SetUp() override {
    for (int i = 0; i < kPages; ++i)
      site_.write(std::to_string(i) + ".html", page(i));
  }

  // Takes the options by value and then sets the root, so a test supplies just what differs, such
  // as TLS files or server directives; a root given by the caller is overwritten.
  Nginx start(NginxOptions extra = {}) {
    extra.root = site_.path();
    return Nginx(extra);
  }

  // Opens with a comment line and a blank line on purpose: the tests expect 20 pages to be counted
  // for this list, so neither line may be taken for a URL.
  static std::string list(const std::string& o) {
    std::string text = "# the pages\n\n";
    for (int i = 0; i < kPages; ++i)
      text += o + "/" + std::to_string(i) + ".html\n";
    return text;
  }

  static std::string all(const std::string& o) {
    std::string lines;
    for (int i = 0; i < kPages; ++i)
      lines += linksOf(o, i);
    return lines;
  }

  static ProcessResult scrap(const std::vector<std::string>& args, std::string_view input = {},
                             int timeoutMs = 30000) {
    std::vector<std::string> argv{scrapBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, input, timeoutMs);
  }

  TempDir site_;
};

TEST_F(ManyPages, OutputKeepsTheOrderOfTheListWhateverFinishesFirst) {
  Nginx nginx = start();
  const std::string o = origin("http", nginx.host(), nginx.port());
  // The limits run from strictly one at a time to 50, more than the 21 pages listed, so the order
  // must hold both when the slow first page blocks the rest and when everything can be under way
  // at once.
  for (const char* parallel : {"1", "3", "8", "50"}) {
    SCOPED_TRACE(parallel);
    // The first page answers last.
    ScriptedServer slow(slowPage(400ms));
    const std::string s = origin("http", slow.host(), slow.port());
    ProcessResult r = scrap({"--links", "--parallel", parallel}, s + "/\n" + list(o));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, s + "/slow\n" + all(o));
    // 21 is the slow page plus the 20 from nginx.
    EXPECT_EQ(r.err, "Pages: 21 done, 0 failed\n");
  }
  // A page behind a slow one whose links pass what it may hold back (1 MiB)
  // waits for it, then goes on.
  std::string big, bigLinks;
  for (int j = 0; j < 40000; ++j) {
    big += "<a href=\"/big/" + std::to_string(j) + "\">b</a>\n";
    bigLinks += o + "/big/" + std::to_string(j) + "\n";
  }
  site_.write("big.html", big);
  // Guards the premise of this part. Without the origin, the 40000 lines come to 428890 bytes, so
  // they pass 1 MiB (1048576) once the origin has at least 16 characters.
  ASSERT_GT(bigLinks.size(), size_t{1} << 20);
  ScriptedServer slow(slowPage(600ms));
  const std::string s = origin("http", slow.host(), slow.port());
  ProcessResult held = scrap({"--links"}, s + "/\n" + o + "/big.html\n" + o + "/0.html\n");
  EXPECT_EQ(held.exitCode, 0) << held.err;
  // Compared inside EXPECT_TRUE so that a mismatch prints the first 200 bytes instead of more than
  // a megabyte twice.
  EXPECT_TRUE(held.out == s + "/slow\n" + bigLinks + linksOf(o, 0)) << held.out.substr(0, 200);
  // Operands are a list too, and --json names each record's page.
  ProcessResult json = scrap({"--json", o + "/1.html", o + "/0.html"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  ASSERT_TRUE(json.out.starts_with("{\"url\":\"" + o +
                                   "/1/0\",\"href\":\"/1/0\",\"text\":\"0\",\"tag\":\"a\","
                                   "\"page\":\"" +
                                   o + "/1.html\"}\n"))
      << json.out.substr(0, 200);
  // The operands name page 1 before page 0, so numeric order would not pass: the first record of
  // page 0 has to come after the last record of page 1.
  size_t firstOfPage0 = json.out.find("\"page\":\"" + o + "/0.html\"}\n");
  ASSERT_NE(firstOfPage0, std::string::npos);
  EXPECT_GT(firstOfPage0, json.out.rfind("\"page\":\"" + o + "/1.html\"}\n"));
}

TEST_F(ManyPages, OneFailingPageIsReportedWithItsUrlAndTheOthersGoOn) {
  Nginx nginx = start();
  const std::string o = origin("http", nginx.host(), nginx.port());
  const std::string refused = origin("http", "127.0.0.1", unusedPort(Loopback::ipv4)) + "/";
  const std::string input =
      o + "/0.html\n" + o + "/missing.html\nnot a url\n" + refused + "\n" + o + "/1.html\n";
  for (const char* parallel : {"1", "8"}) {
    SCOPED_TRACE(parallel);
    ProcessResult r = scrap({"--links", "--parallel", parallel}, input);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, linksOf(o, 0) + linksOf(o, 1));
    // The positions show that failures are reported in list order too, even with eight pages
    // fetched side by side. They also serve as starting points below, so that a message is looked
    // for after the heading of its own page.
    size_t missing = r.err.find("Failed: " + o + "/missing.html\n");
    size_t notUrl = r.err.find("Failed: not a url\n");
    size_t noServer = r.err.find("Failed: " + refused + "\n");
    ASSERT_NE(missing, std::string::npos) << r.err;
    EXPECT_LT(missing, notUrl) << r.err;
    EXPECT_LT(notUrl, noServer) << r.err;
    EXPECT_NE(r.err.find("404 Not Found [HttpRequestError]\n", missing), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No uri scheme supplied. [ValueError]\n", notUrl), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("\nPages: 2 done, 3 failed\n")) << r.err;
  }
}

TEST_F(ManyPages, MaxTimeCutsEachPageAloneAndKeepsTheLinksReadSoFar) {
  Nginx nginx = start();
  const std::string o = origin("http", nginx.host(), nginx.port());
  // One page that never ends, one that never answers, the rest from nginx.
  ScriptedServer endless(endlessPage());
  ScriptedServer silent({readHead(), pause(15000ms)});
  const std::string e = origin("http", endless.host(), endless.port());
  const std::string s = origin("http", silent.host(), silent.port());
  auto started = std::chrono::steady_clock::now();
  ProcessResult r = scrap({"--links", "--max-time", "1", "--parallel", "4"}, e + "/\n" + s + "/\n" + list(o));
  // The silent server holds its connection for 15 s, so finishing within 10 s shows that the
  // one-second limit, not the peer, ended that page.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(r.exitCode, 1);
  // The endless page's links before its cut, whole lines, then the others.
  ASSERT_TRUE(r.out.starts_with(e + "/n")) << r.out.substr(0, 200);
  // The start of page 0's links. The silent page yields no lines, so everything before this point
  // must belong to the endless page.
  size_t rest = r.out.find(o + "/0/0\n");
  ASSERT_NE(rest, std::string::npos);
  EXPECT_EQ(r.out.substr(rest), all(o));
  // Steps from line start to line start. The match at rest contains a line feed itself, so find()
  // always succeeds here; a npos would wrap to 0 when 1 is added and the loop would start over.
  for (size_t at = 0; at < rest; at = r.out.find('\n', at) + 1)
    ASSERT_EQ(r.out.compare(at, e.size() + 2, e + "/n"), 0) << r.out.substr(at, 100);
  EXPECT_NE(r.err.find("Failed: " + e + "/\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Failed: " + s + "/\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Transfer took longer than --max-time 1 s. (reading from"), std::string::npos)
      << r.err;
  EXPECT_TRUE(r.err.ends_with("\nPages: 20 done, 2 failed\n")) << r.err;

  // A single page that never ends: its links so far, then the failure.
  ScriptedServer alone(endlessPage());
  const std::string a = origin("http", alone.host(), alone.port());
  // With a single page the failure takes the form of an unhandled exception and ends the error
  // text, with no "Pages:" count after it.
  ProcessResult one = scrap({"--links", "--max-time", "0.5", a + "/"});
  EXPECT_EQ(one.exitCode, 1);
  EXPECT_TRUE(one.out.starts_with(a + "/n")) << one.out.substr(0, 100);
  EXPECT_TRUE(one.out.ends_with("\n"));
  EXPECT_NE(one.err.find("Error: unhandled exception: Transfer took longer than --max-time 0.5 s. "),
            std::string::npos)
      << one.err;
  EXPECT_TRUE(one.err.ends_with(" [TimeoutError]\n")) << one.err;
}

TEST_F(ManyPages, AClosedPipeEndsTheRunQuietlyWithStatusZero) {
  Nginx nginx = start();
  const std::string o = origin("http", nginx.host(), nginx.port());
  struct Case {
    const char* name;
    std::vector<Step> script;  // the second page of the list
  };
  // An empty script stands for a second page served by nginx. The array is not const because the
  // loop moves each script into its server.
  Case cases[] = {{"endless", endlessPage()}, {"silent", {readHead(), pause(15000ms)}}, {"nginx", {}}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the branch so that the server, when there is one, stays alive until the run
    // below has ended.
    std::optional<ScriptedServer> server;
    std::string second = o + "/1.html";
    if (!c.script.empty()) {
      server.emplace(std::move(c.script));
      second = origin("http", server->host(), server->port()) + "/";
    }
    const std::string input = o + "/0.html\n" + second + "\n" + list(o);
    auto started = std::chrono::steady_clock::now();
    // PIPESTATUS needs bash rather than plain sh; it gives the status of the program, where $?
    // would give that of head. The binary is passed as $0, so its path needs no quoting inside the
    // script.
    ProcessResult r = runProcess(
        {"/bin/bash", "-c", "\"$0\" --links | head -n 3; echo \"${PIPESTATUS[0]}\" >&2", scrapBinary()},
        input, 20000);
    // Well below the 15 s pause of the silent case: the run must notice the closed pipe while it
    // is still waiting for a page.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(r.out, o + "/0/0\n" + o + "/0/1\n" + o + "/0/2\n");
    // The echoed status is the whole of standard error, so the program itself printed neither a
    // failure nor a page count.
    EXPECT_EQ(r.err, "0\n");
  }
}

TEST_F(ManyPages, CompressedPagesAreDecodedWholeThenRead) {
  Nginx nginx = start({.serverConfig = "    gzip on;\n    gzip_min_length 0;\n"});
  const std::string o = origin("http", nginx.host(), nginx.port());
  ProcessResult r = scrap({"--links", "--compressed"}, list(o));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, all(o));
  EXPECT_EQ(r.err, "Pages: 20 done, 0 failed\n");
}

TEST_F(ManyPages, OnATerminalTheMeterCountsPagesAndIsErasedBeforeTheCount) {
  // Both pages take 900 ms, which leaves time for the meter to be drawn while its count is still
  // zero.
  ScriptedServer first(slowPage(900ms)), second(slowPage(900ms));
  ProcessResult r =
      runWithTerminalStderr({scrapBinary(), "--links", origin("http", first.host(), first.port()) + "/",
                             origin("http", second.host(), second.port()) + "/"},
                            30000);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("\r0 pages done, 0 failed, 0 B\x1b[K"), std::string::npos) << r.err;
  // A carriage return and the erase-to-end-of-line sequence come directly before the count, so no
  // remains of the meter share its line.
  EXPECT_TRUE(r.err.ends_with("\r\x1b[KPages: 2 done, 0 failed\n")) << r.err;
}

TEST_F(ManyPages, OverTlsEachConnectionServesTheNextPagesOfItsHost) {
  Nginx nginx = start({.serverConfig = "    access_log connections.log connections;\n",
                       .httpConfig = "  log_format connections '$connection';\n",
                       .certificateFile = ca().localhost.cert,
                       .keyFile = ca().localhost.key});
  // Uses the name instead of nginx.host(), because the server presents the certificate made for
  // localhost.
  const std::string o = origin("https", "localhost", nginx.port());
  ProcessResult r = scrap({"--links", "--parallel", "2", "--cacert", ca().bundle}, list(o));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, all(o));
  EXPECT_EQ(r.err, "Pages: 20 done, 0 failed\n");
  // Two connections for twenty pages: each is kept for the next page.
  std::ifstream log(nginx.prefix() + "/connections.log");
  // The log format writes nothing but the connection number, so equal lines are requests on the
  // same connection and the set's size is the number of connections used.
  std::set<std::string> connections;
  size_t requests = 0;
  for (std::string line; std::getline(log, line); ++requests)
    connections.insert(line);
  EXPECT_EQ(requests, size_t{kPages});
  // An upper bound, since one connection may end up serving all the pages. A new connection for
  // each page would give 20.
  EXPECT_LE(connections.size(), 2u);
}

}  // namespace
}  // namespace scrap::test
