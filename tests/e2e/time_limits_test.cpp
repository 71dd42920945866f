// --max-time and --connect-timeout on the real binary: peers that stall at
// every stage of a transfer, a connect that is never accepted, a TLS peer
// that never answers the handshake. Each run must end with the TimeoutError
// report naming the limit, well before a generous bound (no timing is
// asserted beyond that); and a limit must not end what it does not cover.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/download_checks.hpp"
#include "support/full_listener.hpp"
#include "support/process.hpp"
#include "support/scripted_server.hpp"

namespace scrap::test {
namespace {

using namespace std::chrono_literals;

// Far beyond every limit used here, and below the scripted server's bound.
constexpr int kBoundMs = 20000;

ProcessResult runWith(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {scrapBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv, "", kBoundMs);
}

const std::string kPage = "<body><div><a href=\"/limits\">limits</a></div></body>";

// A body of `size` bytes sent in pieces of `piece` bytes, `delay` apart.
Step trickle(const std::string& head, size_t size, size_t piece, std::chrono::milliseconds delay) {
  std::string bytes = head + std::string(size, 'x');
  std::vector<size_t> cuts;
  for (size_t at = head.size(); at < bytes.size(); at += piece)
    cuts.push_back(at);
  return sendSplit(bytes, cuts, delay);
}

TEST(TimeLimits, MaxTimeEndsATransferThatStallsOrCrawlsAnywhere) {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  struct Case {
    const char* what;
    std::vector<Step> script;
  };
  const Case cases[] = {
      {"no reply at all", {readHead(), pause(15s)}},
      {"half a head", {readHead(), sendBytes(ok + "Content-"), pause(15s)}},
      {"the head, then nothing", {readHead(), sendBytes(ok + "Content-Length: 100\r\n\r\n"), pause(15s)}},
      {"at a chunk size",
       {readHead(), sendBytes(ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"), pause(15s)}},
      {"a body to the end of the connection", {readHead(), sendBytes(ok + "\r\nsome"), pause(15s)}},
      // Every read waits a little, the whole transfer too long.
      {"a crawling body", {readHead(), trickle(ok + "Content-Length: 100000\r\n\r\n", 100000, 2000, 100ms)}},
      // Each exchange within the limit, the two together beyond it.
      {"across a redirect",
       {readHead(), pause(600ms), sendBytes(reply("302 Found", "Location: /next\r\n")), readHead(),
        pause(600ms), sendBytes(reply("200 OK", "", kPage))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server(c.script);
    std::string url = origin(server) + "/";
    ProcessResult r = runWith({"--max-time", "1", url});
    EXPECT_FALSE(r.timedOut);
    // The message says whom the run was waiting for.
    expectRun(r, url,
              "Transfer took longer than --max-time 1 s. (reading from " + server.host() + " port " +
                  std::to_string(server.port()) + ") [TimeoutError]");
  }
}

TEST(TimeLimits, MaxTimeAlsoBoundsTheConnects) {
  FullListener listener;
  std::string url = "http://" + listener.host() + ":" + std::to_string(listener.port()) + "/";
  ProcessResult r = runWith({"--max-time=0.5", url});
  EXPECT_FALSE(r.timedOut);
  expectRun(r, url,
            "Transfer took longer than --max-time 0.5 s. (connecting to " + listener.host() + " port " +
                std::to_string(listener.port()) + ") [TimeoutError]");
  EXPECT_NE(r.err.find(" dial\n"), std::string::npos) << r.err;
}

TEST(TimeLimits, ConnectTimeoutEndsAConnectOrAHandshakeThatIsNeverAnswered) {
  FullListener listener;
  ScriptedServer silent({pause(15s)});  // accepts, and never says a word
  struct Case {
    std::string url;
    std::string frame;  // where it ended
    bool reraised;      // the client closed the socket and raised the error again
    std::string place;  // what the message names
  };
  const std::string full = listener.host() + " port " + std::to_string(listener.port());
  const Case cases[] = {
      {"http://" + listener.host() + ":" + std::to_string(listener.port()) + "/", " dial\n", false,
       "connecting to " + full},
      {"https://" + listener.host() + ":" + std::to_string(listener.port()) + "/", " dial\n", false,
       "connecting to " + full},
      {"https://" + silent.host() + ":" + std::to_string(silent.port()) + "/", " wrapConnectedSocket\n", true,
       "TLS with " + silent.host() + " port " + std::to_string(silent.port())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ProcessResult r = runWith({"--connect-timeout", "0.5", c.url});
    EXPECT_FALSE(r.timedOut);
    expectRun(r, c.url,
              "Connecting took longer than --connect-timeout 0.5 s. (" + c.place + ") [TimeoutError]");
    EXPECT_NE(r.err.find(c.frame), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[[reraised from:\n") != std::string::npos, c.reraised) << r.err;
  }
}

TEST(TimeLimits, ALimitDoesNotEndWhatItDoesNotCover) {
  // A reply that takes a while after a quick connect; and no limit with 0.
  struct Case {
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {{"--connect-timeout", "0.2"}},
      {{"--max-time", "0", "--connect-timeout", "0"}},
      {{"--max-time", "30"}},
  };
  for (const Case& c : cases) {
    ScriptedServer server(
        {readHead(), pause(700ms), sendBytes(reply("200 OK", "", kPage)), closeConnection()});
    std::string url = origin(server) + "/";
    std::vector<std::string> args = c.options;
    args.push_back(url);
    expectRun(runWith(args), url, "", kPage);
  }
}

}  // namespace
}  // namespace scrap::test
