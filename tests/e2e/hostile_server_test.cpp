// Servers that misbehave, run on the real binary: heads beyond the line and
// header limits, garbage, silence and resets at every point of a response,
// bodies whose framing lies, bytes left over on a kept-alive connection,
// redirects that loop or lead nowhere, and a peer that drips its reply. Every
// case ends the run as it should: exit status, standard output byte for
// byte, and the report's kind and message.
#include <netdb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/download_checks.hpp"
#include "support/process.hpp"
#include "support/sandbox.hpp"
#include "support/scripted_server.hpp"

namespace scrap::test {
namespace {

constexpr size_t kLineLimit = 1000000;  // a line comes back cut after one byte more
const std::string kOk = "HTTP/1.1 200 OK\r\n";
const std::string kChunked = kOk + "Transfer-Encoding: chunked\r\n\r\n";
// Pages whose every difference shows in the report: it prints the links
// found in the divs below the page's root.
const std::string kPage = "<body><div><a href=\"/found\">found</a></div></body>";
const std::string kFirstHalf = "<p><div><a href=/first>a</a>";
const std::string kSecondHalf = "<a href=/second>a</a></div></p>";
const std::string kBoth = kFirstHalf + kSecondHalf;
const std::string kMore = "<p><div><a href=/more>more</a></div></p>";

std::string hex(size_t n) {
  char digits[20];
  snprintf(digits, sizeof digits, "%zx", n);
  return digits;
}

// One chunk: its size, an optional extension, CR LF, the data, `after`.
std::string chunk(std::string_view data, std::string_view extension = "", std::string_view after = "\r\n") {
  return hex(data.size()) + std::string(extension) + "\r\n" + std::string(data) + std::string(after);
}

std::string withLength(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// The whole script for one connection: read the request, then `steps`.
std::vector<Step> afterRequest(std::vector<Step> steps) {
  steps.insert(steps.begin(), readHead());
  return steps;
}

std::vector<Step> replyThenClose(std::string bytes) {
  return afterRequest({sendBytes(std::move(bytes)), closeConnection()});
}

std::vector<Step> replyThenReset(std::string bytes) {
  return afterRequest({sendBytes(std::move(bytes)), resetConnection()});
}

// Writes `size` bytes made of `fill`, 64 KiB at a time: a line or body that
// goes on far past any limit without being held in memory.
Step sendEndless(char fill, size_t size) {
  return sendGenerated(
      [fill, size](size_t written) { return std::string(std::min<size_t>(size - written, 65536), fill); });
}

struct HostileCase {
  const char* name;
  std::vector<Step> script;
  std::string error;      // "message [Kind]", or "" when the download succeeds
  std::string page = "";  // the body the program reads when it succeeds
};

void runCases(const std::vector<HostileCase>& cases) {
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.script);
    std::string url = origin(server) + "/page";
    expectRun(runScrap(url + "\n"), url, c.error, c.page);
    ASSERT_TRUE(server.finish());
    // A run that ends before the whole reply is read leaves the server's
    // last writes failing; the script ran as written otherwise.
    std::string failures = server.failures();
    if (failures.find("write failed") == std::string::npos) {
      EXPECT_EQ(failures, "");
    }
  }
}

std::string headers(size_t count, const char* prefix) {
  std::string out;
  for (size_t i = 0; i < count; ++i)
    out += prefix + std::to_string(i) + ": v\r\n";
  return out;
}

std::string sameName(size_t count, const char* name) {
  std::string out;
  for (size_t i = 0; i < count; ++i)
    out += std::string(name) + ": " + std::to_string(i) + "\r\n";
  return out;
}

TEST(HostileHead, LimitsGarbageSilenceAndResets) {
  const std::string closedEarly = "Connection was closed before full request has been made [ProtocolError]";
  // A header line one byte longer than the line limit: the line reader hands
  // out its first 1,000,001 bytes, and the rest is the next line.
  const std::string cutFill = "X-Fill: " + std::string(kLineLimit + 1 - 8, 'a');
  const std::string garbage("\x00\xff\xfe\x16\x03\x01 not http \x7f\x01", 17);
  std::vector<HostileCase> cases = {
      {"a header line of 3 MB: its second piece has no colon",
       replyThenClose(kOk + "X-Big: " + std::string(3000000, 'a') + "\r\n" + withLength(kPage)),
       "invalid headers [ProtocolError]"},
      {"the rest of a cut line is a header line of its own",
       replyThenClose(kOk + cutFill + "X-Rest: yes\r\n" + withLength(kPage)), "", kPage},
      {"the rest of a cut line starting with a colon",
       replyThenClose(kOk + cutFill + ": no name\r\n" + withLength(kPage)),
       "invalid headers [ProtocolError]"},
      // The cut falls just before the CR LF, which then reads as the empty
      // line that ends the head: the lines after it are the body.
      {"a line cut just before its line end ends the head",
       replyThenClose(kOk + cutFill + "\r\n" + withLength(kPage) + kMore), "", withLength(kPage) + kMore},
      {"a line of exactly the limit is whole",
       replyThenClose(kOk + "X-Fill: " + std::string(kLineLimit - 8, 'a') + "\r\n" + withLength(kPage)), "",
       kPage},
      {"a status line of 2 MB", replyThenClose("HTTP/1.1 200 " + std::string(2000000, 'x') + "\r\n\r\n"),
       "invalid headers [ProtocolError]"},
      {"10,000 distinct header names", replyThenClose(kOk + headers(9999, "X-Name-") + withLength(kPage)), "",
       kPage},
      {"10,001 distinct header names", replyThenClose(kOk + headers(10000, "X-Name-") + withLength(kPage)),
       "too many headers [ProtocolError]"},
      {"20,000 lines of one name", replyThenClose(kOk + sameName(20000, "Set-Cookie") + withLength(kPage)),
       "", kPage},
      {"a status line, then the close", replyThenClose(kOk), closedEarly},
      {"a status line, then a reset", replyThenReset(kOk), closedEarly},
      {"a reset inside the status line", replyThenReset("HTTP/1.1 2"), closedEarly},
      {"a reset inside a header line", replyThenReset(kOk + "Content-Le"), closedEarly},
      {"a reset before the head", afterRequest({resetConnection()}), closedEarly},
      {"a reset before the request is read", {resetConnection()}, closedEarly},
      {"a close before the request is read", {closeConnection()}, closedEarly},
      {"garbage ending in a line end", replyThenClose(garbage + "\r\n\r\n"),
       "invalid http version, `" + garbage + "` [ProtocolError]"},
      {"garbage without a line end", replyThenClose(garbage), closedEarly},
      {"an empty line before the status line", replyThenClose("\r\n" + kOk + withLength(kPage)),
       "invalid status code:  [ProtocolError]"},
      {"a reset after a head with a length", replyThenReset(kOk + "Content-Length: 10\r\n\r\n"),
       "Got disconnected while trying to read body. [ProtocolError]"},
      {"a reset after a chunked head", replyThenReset(kChunked),
       "Server terminated connection prematurely [ProtocolError]"},
      {"a reset after a head without a length", replyThenReset(kOk + "\r\n"), "", ""},
      {"a reset after the whole reply", replyThenReset(kOk + withLength(kPage)), "", kPage},
  };
  runCases(cases);
}

TEST(HostileBody, LengthsAndChunksThatLie) {
  const std::string cut = "Server terminated connection prematurely [ProtocolError]";
  std::vector<HostileCase> cases = {
      {"a length of a terabyte, then the close",
       replyThenClose(kOk + "Content-Length: 1000000000000\r\n\r\nabcd"),
       "Received length doesn't match expected length. Wanted 1000000000000 got: 4 [ProtocolError]"},
      {"the largest length, then the close",
       replyThenClose(kOk + "Content-Length: 9223372036854775807\r\n\r\nabcd"),
       "Received length doesn't match expected length. Wanted 9223372036854775807 got: 4 [ProtocolError]"},
      {"a length beyond 64 bits", replyThenClose(kOk + "Content-Length: 9223372036854775808\r\n\r\nabcd"),
       "Parsed integer outside of valid range [ValueError]"},
      {"a negative length reads nothing", replyThenClose(kOk + "Content-Length: -5\r\n\r\n" + kPage), "", ""},
      {"a length in hexadecimal", replyThenClose(kOk + "Content-Length: 0x10\r\n\r\n" + kPage),
       "invalid integer: 0x10 [ValueError]"},
      {"two numbers in one length", replyThenClose(kOk + "Content-Length: 5 5\r\n\r\n" + kPage),
       "invalid integer: 5 5 [ValueError]"},
      {"a length with a sign and a separator",
       replyThenClose(kOk + "Content-Length: +" + std::to_string(kBoth.size() / 10) + "_" +
                      std::to_string(kBoth.size() % 10) + "\r\n\r\n" + kBoth + kMore),
       "", kBoth},
      {"an empty length reads to the end", replyThenClose(kOk + "Content-Length: \r\n\r\n" + kPage), "",
       kPage},
      {"of two lengths the first counts",
       replyThenClose(kOk + "Content-Length: " + std::to_string(kBoth.size()) +
                      "\r\nContent-Length: 100\r\n\r\n" + kBoth + kMore),
       "", kBoth},
      {"a chunk size with junk", replyThenClose(kChunked + "5x\r\nhello\r\n0\r\n\r\n"),
       "Invalid chunk size: 5x [ProtocolError]"},
      {"a negative chunk size", replyThenClose(kChunked + "-5\r\nhello\r\n0\r\n\r\n"),
       "Invalid chunk size: -5 [ProtocolError]"},
      {"a chunk size with a blank before its extension",
       replyThenClose(kChunked + "5 ;a=b\r\nhello\r\n0\r\n\r\n"),
       "Invalid chunk size: 5 ;a=b [ProtocolError]"},
      {"a chunk size in C notation", replyThenClose(kChunked + "0x5\r\nhello\r\n0\r\n\r\n"),
       "Invalid chunk size: 0x5 [ProtocolError]"},
      {"chunk extensions",
       replyThenClose(kChunked + chunk(kFirstHalf, ";a=b;c") + chunk(kSecondHalf, ";q=\"x\"") +
                      "0;end\r\n\r\n"),
       "", kBoth},
      {"an extension alone is a size of 0", replyThenClose(kChunked + chunk(kBoth) + ";ext\r\n\r\n" + kMore),
       "", kBoth},
      {"chunk data not followed by CR LF",
       replyThenClose(kChunked + chunk(kFirstHalf, "", "XY") + chunk(kSecondHalf) + "0\r\n\r\n"), "", kBoth},
      // The two bytes after the data are taken whatever they are, so the
      // next size line starts late.
      {"chunk data followed by the next size at once", replyThenClose(kChunked + "5\r\nhello0\r\n\r\n"),
       "Invalid chunk size: \r\n [ProtocolError]"},
      {"chunks framed by bare line feeds",
       replyThenClose(kChunked + hex(kFirstHalf.size()) + "\n" + kFirstHalf + "\n\n" +
                      hex(kSecondHalf.size()) + "\n" + kSecondHalf + "\n\n0\n\n"),
       "", kBoth},
      {"a chunk of 2^63 - 1 bytes, then the close", replyThenClose(kChunked + "7fffffffffffffff\r\nabc"),
       cut},
      {"a chunk size beyond 64 bits", replyThenClose(kChunked + "10000000000000000\r\nabc"),
       "Invalid chunk size: 10000000000000000 [ProtocolError]"},
      {"a close inside the chunk's CR LF", replyThenClose(kChunked + "5\r\nhello\r"), cut},
      {"the last chunk, then the close", replyThenClose(kChunked + chunk(kBoth) + "0\r\n"), "", kBoth},
      {"a trailer, then the close", replyThenClose(kChunked + chunk(kBoth) + "0\r\nX-Trailer: v\r\n\r\n"), "",
       kBoth},
      // The size line is cut at the line limit like any other line.
      {"an endless chunk size of zeros is a last chunk",
       afterRequest({sendBytes(kChunked), sendEndless('0', 8 << 20), closeConnection()}), "", ""},
      {"an endless chunk size of ones",
       afterRequest({sendBytes(kChunked), sendEndless('1', 8 << 20), closeConnection()}),
       "Invalid chunk size: " + std::string(kLineLimit + 1, '1') + " [ProtocolError]"},
      {"an endless chunk size of junk",
       afterRequest({sendBytes(kChunked), sendEndless('x', 8 << 20), closeConnection()}),
       "Invalid chunk size: " + std::string(kLineLimit + 1, 'x') + " [ProtocolError]"},
  };
  runCases(cases);
}

// A redirect whose reply leaves bytes behind on the kept-alive connection:
// the next reply is read from where the last one ended.
TEST(HostileBody, BytesLeftOnAKeptAliveConnectionComeBeforeTheNextReply) {
  const std::string redirect = "HTTP/1.1 302 Found\r\nLocation: /next\r\n";
  auto twoReplies = [](std::string first) {
    return afterRequest(
        {sendBytes(std::move(first)), readHead(), sendBytes(reply("200 OK", "", kPage)), closeConnection()});
  };
  std::vector<HostileCase> cases = {
      {"bytes after a length", twoReplies(redirect + "Content-Length: 0\r\n\r\njunk"),
       "invalid http version, `junkHTTP/1.1 200 OK` [ProtocolError]"},
      {"a body longer than its length", twoReplies(redirect + "Content-Length: 3\r\n\r\nabcdef"),
       "invalid http version, `defHTTP/1.1 200 OK` [ProtocolError]"},
      {"an empty line after a length", twoReplies(redirect + "Content-Length: 0\r\n\r\n\r\n"),
       "invalid status code:  [ProtocolError]"},
      {"bytes after the last chunk",
       twoReplies(redirect + "Transfer-Encoding: chunked\r\n\r\n4\r\nmove\r\n0\r\n\r\nextra"),
       "invalid http version, `extraHTTP/1.1 200 OK` [ProtocolError]"},
      // A trailer section is part of the reply and does not spill into the next one.
      {"a trailer after the last chunk",
       twoReplies(redirect +
                  "Transfer-Encoding: chunked\r\n\r\n4\r\nmove\r\n0\r\nX-Check: 1\r\nX-More: 2\r\n\r\n"),
       "", kPage},
      // A kept-alive connection the server drops: nothing is retried.
      {"a close instead of the next reply",
       afterRequest({sendBytes(redirect + "Content-Length: 0\r\n\r\n"), readHead(), closeConnection()}),
       "Connection was closed before full request has been made [ProtocolError]"},
      {"a reset instead of the next reply",
       afterRequest({sendBytes(redirect + "Content-Length: 0\r\n\r\n"), readHead(), resetConnection()}),
       "Connection was closed before full request has been made [ProtocolError]"},
  };
  runCases(cases);
}

TEST(HostileBody, ARedirectReadToTheEndIsFollowedOnANewConnection) {
  ScriptedServer server({readHead(), sendBytes("HTTP/1.1 302 Found\r\nLocation: /next\r\n\r\nmoved"),
                         closeConnection(), acceptNext(), readHead(), sendBytes(reply("200 OK", "", kPage)),
                         closeConnection()});
  std::string url = origin(server) + "/page";
  expectRun(runScrap(url + "\n"), url, "", kPage);
  ASSERT_TRUE(server.finish());
  EXPECT_EQ(server.failures(), "");
  EXPECT_EQ(server.requests(), (std::vector<std::vector<std::string>>{{getHead("/page", hostOf(server))},
                                                                      {getHead("/next", hostOf(server))}}));
}

TEST(HostileRedirects, ALoopBetweenTwoServersEndsWithTheBudget) {
  // Each hop changes the port, so each opens a new connection; the sixth
  // reply is the result, body and all. Each server names the other's port,
  // which is known only once both listen: the replies are made when sent.
  std::atomic<uint16_t> portA = 0, portB = 0;
  auto loop = [](const std::atomic<uint16_t>& to, const char* name) {
    std::vector<Step> script;
    for (int i = 0; i < 3; ++i) {
      if (i > 0) script.push_back(acceptNext());
      script.push_back(readHead());
      std::string page = "<p><div><a href=\"" + std::string(name) + std::to_string(i) + "\">x</a></div></p>";
      script.push_back(sendGenerated([&to, name, page](size_t written) {
        if (written > 0) return std::string();
        std::string location = "http://127.0.0.1:" + std::to_string(to.load()) + "/" + name;
        return reply("302 Found", "Location: " + location + "\r\n", page);
      }));
    }
    script.push_back(closeConnection());
    return script;
  };
  ScriptedServer a(loop(portB, "b"));
  ScriptedServer b(loop(portA, "a"));
  portA = a.port();
  portB = b.port();
  std::string url = origin(a) + "/start";
  expectRun(runScrap(url + "\n"), url, "", "<p><div><a href=\"a2\">x</a></div></p>");
  ASSERT_TRUE(a.finish());
  ASSERT_TRUE(b.finish());
  EXPECT_EQ(a.failures(), "");
  EXPECT_EQ(b.failures(), "");
  EXPECT_EQ(a.connections(), 3u);
  EXPECT_EQ(b.connections(), 3u);
  EXPECT_EQ(b.requests(2), std::vector<std::string>{getHead("/b", hostOf(b))});
}

TEST(HostileRedirects, TargetsThatCannotBeReached) {
  ScriptedServer plain({sendBytes("HTTP/1.1 200 OK\r\n\r\n"), closeConnection()});
  std::string refused = "http://127.0.0.1:" + std::to_string(unusedPort(Loopback::ipv4)) + "/";
  std::string nulHost = "http://127.0.0.1" + std::string(1, '\0') + ".example:80/";
  struct {
    const char* name;
    std::string location;
    std::string error;  // the end of the report
  } cases[] = {
      {"a refused port", refused, std::string(strerror(ECONNREFUSED)) + " [OSError]"},
      {"a port beyond 16 bits", "http://127.0.0.1:70000/", "invalid port: 70000 [ValueError]"},
      {"a host holding a NUL", nulHost,
       std::string("Additional info: ") + gai_strerror(EAI_NONAME) + " [OSError]"},
      {"blanks only", "   \t ", "location header expected [ProtocolError]"},
      // The handshake meets a plain reply; its failure is raised again after
      // the socket is closed. The message is the TLS library's.
      {"https on a plain port", "https://127.0.0.1:" + std::to_string(plain.port()) + "/", " [SslError]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(replyThenClose(reply("302 Found", "Location: " + c.location + "\r\n")));
    std::string url = origin(server) + "/";
    ProcessResult r = runScrap(url + "\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, prompt(url));
    EXPECT_TRUE(r.err.ends_with(c.error + "\n")) << r.err;
    EXPECT_NE(r.err.find("\nError: unhandled exception: "), std::string::npos) << r.err;
    server.finish();
  }
}

TEST(HostileRedirects, LocationsWithBlanksAndControlBytesAreRequestedWithThemEncoded) {
  struct {
    const char* name;
    std::string location;
    std::string target;  // the request target of the second request
  } cases[] = {
      {"blanks inside", "/a b  c", "/a%20b%20%20c"},
      {"blanks and tabs around", " \t/around\t ", "/around"},
      {"a tab inside", "/a\tb?x y", "/a%09b?x%20y"},
      {"control bytes", std::string("/c\x01\x1b\x7f?q=\x02", 9), "/c%01%1B%7F?q=%02"},
      {"a NUL", std::string("/n\0l", 4), "/n%00l"},
      {"percent signs as sent", "/100%%zz?%41", "/100%%zz?%41"},
      {"bytes of invalid UTF-8", "/\xff\xc3(", "/\xff\xc3("},
      // A bare CR ends the line, so it can never smuggle a header in.
      {"a bare CR", "/cr\rX-Smuggled: 1", "/cr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(
        afterRequest({sendBytes(reply("302 Found", "Location: " + c.location + "\r\n")), readHead(),
                      sendBytes(reply("200 OK", "", kPage)), closeConnection()}));
    std::string url = origin(server) + "/";
    expectRun(runScrap(url + "\n"), url, "", kPage);
    ASSERT_TRUE(server.finish());
    EXPECT_EQ(server.failures(), "");
    EXPECT_EQ(server.requests(0),
              (std::vector<std::string>{getHead("/", hostOf(server)), getHead(c.target, hostOf(server))}));
  }
}

TEST(HostileRedirects, NamesThatDoNotResolveInThePrivateHostsFile) {
  if (!canMakeMountNamespaces()) GTEST_SKIP() << "no private mount namespaces here";
  TempDir dir;
  std::vector<std::string> sandbox = privateMounts(hostsOnly(dir, "127.0.0.1 site.test\n"));
  for (const char* location : {"http://nowhere.test/", "http://with blank.test/", "http://site.test.:1/x"}) {
    SCOPED_TRACE(location);
    ScriptedServer server(replyThenClose(reply("302 Found", "Location: " + std::string(location) + "\r\n")));
    std::string url = "http://site.test:" + std::to_string(server.port()) + "/";
    ProcessResult r = runScrap(url + "\n", sandbox);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, prompt(url));
    EXPECT_NE(r.err.find(" dial\nError: unhandled exception: "), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with(std::string("Additional info: ") + gai_strerror(EAI_NONAME) + " [OSError]\n"))
        << r.err;
    server.finish();
  }
}

TEST(SlowPeers, AReplyDrippedByteByByteIsReadWithBoundedMemory) {
  std::string page = "\n";
  for (int i = 0; page.size() < 3000; ++i)
    page += "<div><a href=\"/drip" + std::to_string(i) + "\">drop " + std::to_string(i) + "</a></div>\n";
  std::string replyText = reply("200 OK", "X-Slow: yes\r\n", page);
  // 600 µs a byte: the pacing runs for the scripted server's two-second bound.
  ScriptedServer server(
      afterRequest({sendBytewise(replyText, std::chrono::microseconds(600)), closeConnection()}));
  std::string url = origin(server) + "/drip";
  Child child({scrapBinary()});
  child.write(url + "\n");
  ASSERT_TRUE(child.waitForOutput("given url is: " + url + "\n"));
  long startKb = procStatusKb(child.pid(), "VmRSS");
  long peakKb = startKb;
  int samples = 0;
  while (!server.finish(std::chrono::milliseconds(50))) {
    long hwm = procStatusKb(child.pid(), "VmHWM");
    if (hwm < 0) break;
    peakKb = std::max(peakKb, hwm);
    ++samples;
  }
  ProcessResult r = child.finish();
  expectRun(r, url, "", page);
  EXPECT_EQ(server.failures(), "");
  EXPECT_GT(samples, 5);
  RecordProperty("drip_start_rss_kb", std::to_string(startKb));
  RecordProperty("drip_peak_rss_kb", std::to_string(peakKb));
  // Waiting costs nothing: the peak while the peer drips stays within a few
  // megabytes of where the download started.
  EXPECT_LT(peakKb - startKb, 8 * 1024) << "start " << startKb << " kB, peak " << peakKb << " kB";
}

}  // namespace
}  // namespace scrap::test
