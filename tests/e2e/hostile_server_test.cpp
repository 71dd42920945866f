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

TEST(HostileHead, GarbageSilenceAndResets) {
  const std::string closedEarly = "Connection was closed before full request has been made [ProtocolError]";
  const std::string garbage("\x00\xff\xfe\x16\x03\x01 not http \x7f\x01", 17);
  std::vector<HostileCase> cases = {
      {"a status line, then the close", replyThenClose(kOk), closedEarly},
      {"a status line, then a reset", replyThenReset(kOk), closedEarly},
      {"a reset inside the status line", replyThenReset("HTTP/1.1 2"), closedEarly},
      {"a reset inside a header line", replyThenReset(kOk + "Content-Le"), closedEarly},
      {"a reset before the head", afterRequest({resetConnection()}), closedEarly},
      {"a reset before the request is read", {resetConnection()}, closedEarly},
      {"a close before the request is read", {closeConnection()}, closedEarly},
      {"garbage ending in a line end", replyThenClose(garbage + "\r\n\r\n"),
       // Quoted on one line, its control bytes written out.
       "invalid http version, `\\x00\xff\xfe\\x16\\x03\\x01 not http \\x7F` [ProtocolError]"},
      {"garbage without a line end", replyThenClose(garbage), closedEarly},
      // A status text that would retitle the terminal, clear it and move the
      // cursor (ESC, BEL, and the C1 CSI in UTF-8) is written out instead.
      {"a status text with terminal controls",
       replyThenClose("HTTP/1.1 404 \x1b]0;owned\x07\x1b[2J\xc2\x9b"
                      "1A\r\nContent-Length: 0\r\n\r\n"),
       "404 \\x1B]0;owned\\x07\\x1B[2J\\x9B1A [HttpRequestError]"},
      {"an empty line before the status line", replyThenClose("\r\n" + kOk + withLength(kPage)),
       "invalid status code:  [ProtocolError]"},
      {"a reset after a head with a length", replyThenReset(kOk + "Content-Length: 10\r\n\r\n"),
       "Got disconnected while trying to read body. [ProtocolError]"},
      {"a reset after a chunked head", replyThenReset(kChunked),
       "Server terminated connection prematurely [ProtocolError]"},
      {"a reset after the whole reply", replyThenReset(kOk + withLength(kPage)), "", kPage},
  };
  runCases(cases);
}

// A line longer than the limit is an error wherever it stands: cut into
// pieces, its rest would be read as a line of its own, a header the server
// never sent as one.
TEST(HostileHead, LinesBeyondTheLimitFail) {
  const std::string headerTooLong = "header line too long [ProtocolError]";
  const std::string chunkTooLong = "chunk size line too long [ProtocolError]";
  // A header line one byte longer than the limit.
  const std::string overLimit = "X-Fill: " + std::string(kLineLimit + 1 - 8, 'a');
  // A chunk-size line of exactly the limit: the page's size behind zeros.
  std::string sizeAtLimit = hex(kPage.size());
  sizeAtLimit.insert(0, kLineLimit - sizeAtLimit.size(), '0');
  std::vector<HostileCase> cases = {
      {"a header line of 3 MB",
       replyThenClose(kOk + "X-Big: " + std::string(3000000, 'a') + "\r\n" + withLength(kPage)),
       headerTooLong},
      {"a line past the limit whose rest looks like a header",
       replyThenClose(kOk + overLimit + "X-Rest: yes\r\n" + withLength(kPage)), headerTooLong},
      {"a line past the limit whose rest starts with a colon",
       replyThenClose(kOk + overLimit + ": no name\r\n" + withLength(kPage)), headerTooLong},
      {"a line one byte past the limit, then its line end",
       replyThenClose(kOk + overLimit + "\r\n" + withLength(kPage) + kMore), headerTooLong},
      {"a line past the limit ended by a bare line feed",
       replyThenClose(kOk + overLimit + "\n" + withLength(kPage)), headerTooLong},
      {"a line of exactly the limit is whole",
       replyThenClose(kOk + "X-Fill: " + std::string(kLineLimit - 8, 'a') + "\r\n" + withLength(kPage)), "",
       kPage},
      {"a header line that never ends, on a kept-alive connection",
       afterRequest({sendBytes(kOk), sendEndless('h', 8 << 20), readToEnd()}), headerTooLong},
      {"a status line of 2 MB", replyThenClose("HTTP/1.1 200 " + std::string(2000000, 'x') + "\r\n\r\n"),
       "status line too long [ProtocolError]"},
      {"a status line of exactly the limit",
       replyThenClose("HTTP/1.1 200 " + std::string(kLineLimit - 13, 'x') + "\r\n" + withLength(kPage)), "",
       kPage},
      {"an endless chunk size of zeros",
       afterRequest({sendBytes(kChunked), sendEndless('0', 8 << 20), closeConnection()}), chunkTooLong},
      {"an endless chunk size of ones",
       afterRequest({sendBytes(kChunked), sendEndless('1', 8 << 20), closeConnection()}), chunkTooLong},
      {"an endless chunk size of junk",
       afterRequest({sendBytes(kChunked), sendEndless('x', 8 << 20), closeConnection()}), chunkTooLong},
      {"a chunk size of exactly the limit",
       replyThenClose(kChunked + sizeAtLimit + "\r\n" + kPage + "\r\n0\r\n\r\n"), "", kPage},
      {"a trailer line of 2 MB",
       replyThenClose(kChunked + chunk(kPage) + "0\r\nX-T: " + std::string(2000000, 't') + "\r\n\r\n"),
       "trailer line too long [ProtocolError]"},
  };
  runCases(cases);
}

// The head as a whole is bounded, in bytes and in lines, so that no head
// costs more than a few megabytes, however its lines are made.
TEST(HostileHead, TheHeadIsBoundedInBytesAndInLines) {
  const std::string tooLarge = "response head too large [ProtocolError]";
  const std::string tooMany = "too many headers [ProtocolError]";
  auto bigLines = [](size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i)
      out += "X-Big-" + std::to_string(i) + ": " + std::string(900000, 'b') + "\r\n";
    return out;
  };
  std::vector<HostileCase> cases = {
      // Nine lines of 900 KB stay below 8 MiB; ten do not.
      {"nine lines of 900 KB", replyThenClose(kOk + bigLines(9) + withLength(kPage)), "", kPage},
      {"ten lines of 900 KB", replyThenClose(kOk + bigLines(10) + withLength(kPage)), tooLarge},
      {"450 lines of 900 KB, on a kept-alive connection",
       afterRequest({sendBytes(kOk),
                     sendGenerated([line = "X-Big: " + std::string(900000, 'b') + "\r\n"](size_t written) {
                       return written < 450 * line.size() ? line : std::string();
                     }),
                     readToEnd()}),
       tooLarge},
      // The length line is one of the lines counted.
      {"10,000 distinct header names", replyThenClose(kOk + headers(9999, "X-Name-") + withLength(kPage)), "",
       kPage},
      {"10,001 distinct header names", replyThenClose(kOk + headers(10000, "X-Name-") + withLength(kPage)),
       tooMany},
      {"10,000 lines of one name, the length included",
       replyThenClose(kOk + sameName(9999, "Set-Cookie") + withLength(kPage)), "", kPage},
      {"10,001 lines of one name, the length included",
       replyThenClose(kOk + sameName(10000, "Set-Cookie") + withLength(kPage)), tooMany},
      {"100,000 lines of one name", replyThenClose(kOk + sameName(100000, "Set-Cookie") + withLength(kPage)),
       tooMany},
      {"header lines that never end, on a kept-alive connection",
       afterRequest({sendBytes(kOk), sendGenerated([](size_t written) {
                       std::string lines;
                       for (int i = 0; i < 8192; ++i)
                         lines += "X: v\r\n";
                       return written < (64u << 20) ? lines : std::string();
                     }),
                     readToEnd()}),
       tooMany},
  };
  runCases(cases);
}

TEST(HostileBody, LengthsAndChunksThatLie) {
  const std::string cut = "Server terminated connection prematurely [ProtocolError]";
  const std::string notCrLf = "chunk data not followed by CR LF [ProtocolError]";
  std::vector<HostileCase> cases = {
      {"a length of a terabyte, then the close",
       replyThenClose(kOk + "Content-Length: 1000000000000\r\n\r\nabcd"),
       "Received length doesn't match expected length. Wanted 1000000000000 got: 4 [ProtocolError]"},
      {"the largest length, then the close",
       replyThenClose(kOk + "Content-Length: 9223372036854775807\r\n\r\nabcd"),
       "Received length doesn't match expected length. Wanted 9223372036854775807 got: 4 [ProtocolError]"},
      {"a length beyond 64 bits", replyThenClose(kOk + "Content-Length: 9223372036854775808\r\n\r\nabcd"),
       "Parsed integer outside of valid range [ValueError]"},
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
      // A chunk's data ends with its line end: other bytes there mean its
      // size was wrong.
      {"chunk data not followed by CR LF",
       replyThenClose(kChunked + chunk(kFirstHalf, "", "XY") + chunk(kSecondHalf) + "0\r\n\r\n"), notCrLf},
      {"chunk data followed by a lone CR",
       replyThenClose(kChunked + chunk(kFirstHalf, "", "\r") + chunk(kSecondHalf) + "0\r\n\r\n"), notCrLf},
      {"chunk data followed by the next size at once", replyThenClose(kChunked + "5\r\nhello0\r\n\r\n"),
       notCrLf},
      {"chunks framed by bare line feeds",
       replyThenClose(kChunked + hex(kFirstHalf.size()) + "\n" + kFirstHalf + "\n" + hex(kSecondHalf.size()) +
                      "\n" + kSecondHalf + "\n0\n\n"),
       "", kBoth},
      {"chunk data followed by two line feeds",
       replyThenClose(kChunked + chunk(kFirstHalf, "", "\n\n") + chunk(kSecondHalf) + "0\r\n\r\n"),
       "Invalid chunk size: \\r\\n [ProtocolError]"},
      {"a chunk of 2^63 - 1 bytes, then the close", replyThenClose(kChunked + "7fffffffffffffff\r\nabc"),
       cut},
      {"a chunk size beyond 64 bits", replyThenClose(kChunked + "10000000000000000\r\nabc"),
       "Invalid chunk size: 10000000000000000 [ProtocolError]"},
      {"a close inside the chunk's CR LF", replyThenClose(kChunked + "5\r\nhello\r"), cut},
      // The message ends with the empty line after the last chunk's trailer.
      {"the last chunk, then the close", replyThenClose(kChunked + chunk(kBoth) + "0\r\n"), cut},
      {"a trailer, then the close", replyThenClose(kChunked + chunk(kBoth) + "0\r\nX-Trailer: v\r\n"), cut},
      {"a trailer and its empty line, then the close",
       replyThenClose(kChunked + chunk(kBoth) + "0\r\nX-Trailer: v\r\n\r\n"), "", kBoth},
  };
  runCases(cases);
}

// A length is one non-negative number: a negative one, or two different
// ones (in a list or on several lines), leave the body's end unknown, and
// taking either would read the rest of the reply as the next one.
TEST(HostileBody, AContentLengthIsOneNonNegativeNumber) {
  const std::string conflicting = "conflicting Content-Length values [ProtocolError]";
  const std::string n = std::to_string(kBoth.size());
  auto lengths = [](std::string lines) { return replyThenClose(kOk + lines + "\r\n" + kBoth + kMore); };
  std::vector<HostileCase> cases = {
      {"a negative length", replyThenClose(kOk + "Content-Length: -5\r\n\r\n" + kPage),
       "negative Content-Length: -5 [ProtocolError]"},
      {"a negative length in a list", lengths("Content-Length: " + n + ", -" + n + "\r\n"),
       "negative Content-Length: -" + n + " [ProtocolError]"},
      {"two lengths in one line", lengths("Content-Length: " + n + ", 100\r\n"), conflicting},
      {"two lengths on two lines", lengths("Content-Length: " + n + "\r\nContent-Length: 100\r\n"),
       conflicting},
      {"the same length on two lines", lengths("Content-Length: " + n + "\r\ncontent-length: " + n + "\r\n"),
       "", kBoth},
      {"the same length twice in a list", lengths("Content-Length: " + n + ", " + n + "\r\n"), "", kBoth},
      {"the same length in a list without blanks", lengths("Content-Length: " + n + "," + n + "\r\n"), "",
       kBoth},
      {"the same length written two ways",
       lengths("Content-Length: +" + n + "\r\nContent-Length: " + n + "\r\n"), "", kBoth},
      {"an empty element in a list", lengths("Content-Length: " + n + ",\r\n"),
       "invalid integer: " + n + ", [ValueError]"},
      // What stays as it was.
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
  };
  runCases(cases);
}

// Only chunked framing is read: a coding the program cannot undo must not
// reach the page, nor leave it waiting for a close that a kept-alive server
// never sends. So the server here keeps the connection open.
TEST(HostileBody, OnlyTheChunkedTransferCodingIsRead) {
  const std::string unsupported = "unsupported transfer coding [ProtocolError]";
  auto keptAlive = [](std::string codingLines, std::string body) {
    return afterRequest({sendBytes(kOk + codingLines + "\r\n" + body), readToEnd()});
  };
  const std::string chunks = chunk(kFirstHalf) + chunk(kSecondHalf) + "0\r\n\r\n";
  std::vector<HostileCase> cases = {
      {"gzip, chunked", keptAlive("Transfer-Encoding: gzip, chunked\r\n", chunks), unsupported},
      {"chunked, gzip", keptAlive("Transfer-Encoding: chunked, gzip\r\n", chunks), unsupported},
      {"gzip alone", keptAlive("Transfer-Encoding: gzip\r\n", kPage), unsupported},
      {"deflate", keptAlive("Transfer-Encoding: deflate\r\n", kPage), unsupported},
      {"an unknown coding", keptAlive("Transfer-Encoding: x-scramble\r\n", kPage), unsupported},
      {"identity", keptAlive("Transfer-Encoding: identity\r\n", kPage), unsupported},
      {"chunked twice", keptAlive("Transfer-Encoding: chunked, chunked\r\n", chunks), unsupported},
      {"chunked with a parameter", keptAlive("Transfer-Encoding: chunked;q=1\r\n", chunks), unsupported},
      {"gzip and chunked on two lines",
       keptAlive("Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", chunks), unsupported},
      {"chunked and gzip on two lines",
       keptAlive("Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", chunks), unsupported},
      {"gzip with a length", keptAlive("Transfer-Encoding: gzip\r\n", withLength(kPage)), unsupported},
      {"chunked", keptAlive("Transfer-Encoding: chunked\r\n", chunks), "", kBoth},
      {"chunked in capitals with blanks", keptAlive("Transfer-Encoding:  CHUNKED \t\r\n", chunks), "", kBoth},
  };
  runCases(cases);
}

// Chunks win over a length; the connection is closed after such a reply,
// since the two framings disagree about where the next reply begins.
TEST(HostileBody, ChunksWinOverALengthAndTheConnectionIsClosedAfter) {
  ScriptedServer server({readHead(),
                         sendBytes("HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 3\r\n"
                                   "Transfer-Encoding: chunked\r\n\r\n4\r\nmove\r\n0\r\n\r\n"),
                         readToEnd(), acceptNext(), readHead(), sendBytes(reply("200 OK", "", kPage)),
                         closeConnection()});
  std::string url = origin(server) + "/page";
  expectRun(runScrap(url + "\n"), url, "", kPage);
  ASSERT_TRUE(server.finish());
  EXPECT_EQ(server.failures(), "");
  // The first connection saw one request and then its end.
  EXPECT_EQ(server.requests(), (std::vector<std::vector<std::string>>{{getHead("/page", hostOf(server)), ""},
                                                                      {getHead("/next", hostOf(server))}}));
}

// Interim replies (1xx) come before the reply itself: they are read and
// dropped, headers and all. A protocol switch nobody asked for is an error.
TEST(HostileHead, InterimRepliesComeBeforeTheReply) {
  const std::string final = kOk + "Content-Length: " + std::to_string(kPage.size()) + "\r\n\r\n" + kPage;
  auto keptAlive = [](std::string bytes) { return afterRequest({sendBytes(std::move(bytes)), readToEnd()}); };
  std::vector<HostileCase> cases = {
      {"100 Continue", keptAlive("HTTP/1.1 100 Continue\r\n\r\n" + final), "", kPage},
      {"102 Processing", keptAlive("HTTP/1.1 102 Processing\r\n\r\n" + final), "", kPage},
      {"103 Early Hints with links",
       keptAlive("HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\nLink: </a.js>\r\n\r\n" +
                 final),
       "", kPage},
      {"an unknown 1xx", keptAlive("HTTP/1.1 199 Whatever\r\n\r\n" + final), "", kPage},
      {"several in a row",
       keptAlive(
           "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 103 Early Hints\r\n\r\n" +
           final),
       "", kPage},
      // Had the interim's headers been kept, its length would conflict with the reply's.
      {"an interim's headers are dropped",
       keptAlive("HTTP/1.1 100 Continue\r\nContent-Length: 999\r\nTransfer-Encoding: gzip\r\n\r\n" + final),
       "", kPage},
      {"an interim over HTTP/1.0", keptAlive("HTTP/1.0 100 Continue\r\n\r\n" + final), "", kPage},
      {"an interim, then the close", replyThenClose("HTTP/1.1 100 Continue\r\n\r\n"),
       "Connection was closed before full request has been made [ProtocolError]"},
      {"101 Switching Protocols",
       keptAlive("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n" +
                 final),
       "unexpected protocol switch [ProtocolError]"},
      // Interim replies count against the head's bound, so an endless row of
      // them ends like an endless head.
      {"interim replies that never end",
       afterRequest({sendGenerated([](size_t written) {
                       std::string many;
                       for (int i = 0; i < 2048; ++i)
                         many += "HTTP/1.1 100 Continue\r\n\r\n";
                       return written < (64u << 20) ? many : std::string();
                     }),
                     readToEnd()}),
       "response head too large [ProtocolError]"},
  };
  runCases(cases);
}

// A body read to the end of the connection is complete only when the server
// closed it: a reset cuts it, and what arrived is no page.
TEST(HostileBody, AResetCutsABodyReadToTheEnd) {
  const std::string reset = std::string(strerror(ECONNRESET)) + " [OSError]";
  std::vector<HostileCase> cases = {
      {"a reset after a head without a length", replyThenReset(kOk + "\r\n"), reset},
      {"a reset inside a body without a length", replyThenReset(kOk + "\r\n" + kPage), reset},
      {"a reset inside an HTTP/1.0 body", replyThenReset("HTTP/1.0 200 OK\r\n\r\n" + kPage), reset},
      {"a reset inside a body without a length, after a pause",
       afterRequest(
           {sendBytes(kOk + "\r\n" + kFirstHalf), pause(std::chrono::milliseconds(100)), resetConnection()}),
       reset},
      {"the close ends a body without a length", replyThenClose(kOk + "\r\n" + kPage), "", kPage},
      // Framed bodies that a reset or close cuts fail as they did.
      {"a reset inside a length", replyThenReset(kOk + "Content-Length: 100\r\n\r\n" + kPage),
       "Received length doesn't match expected length. Wanted 100 got: " + std::to_string(kPage.size()) +
           " [ProtocolError]"},
      {"a reset inside a chunk", replyThenReset(kChunked + "100\r\n" + kPage),
       "Server terminated connection prematurely [ProtocolError]"},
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
      // A kept-alive connection the server drops before any byte of the next
      // reply: the request goes once more on a new connection.
      {"a close instead of the next reply",
       afterRequest({sendBytes(redirect + "Content-Length: 0\r\n\r\n"), readHead(), closeConnection(),
                     acceptNext(), readHead(), sendBytes(reply("200 OK", "", kPage)), closeConnection()}),
       "", kPage},
      {"a reset instead of the next reply",
       afterRequest({sendBytes(redirect + "Content-Length: 0\r\n\r\n"), readHead(), resetConnection(),
                     acceptNext(), readHead(), sendBytes(reply("200 OK", "", kPage)), closeConnection()}),
       "", kPage},
      // ... but once a reply has begun, nothing is asked again.
      {"a close after the next reply's first byte",
       afterRequest({sendBytes(redirect + "Content-Length: 0\r\n\r\n"), readHead(), sendBytes("H"),
                     closeConnection()}),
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
  // reply is a redirect still, past the budget: the run fails. Each server
  // names the other's port, which is known only once both listen: the
  // replies are made when sent.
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
  expectRun(runScrap(url + "\n"), url, "too many redirects [ProtocolError]");
  ASSERT_TRUE(a.finish());
  ASSERT_TRUE(b.finish());
  EXPECT_EQ(a.failures(), "");
  EXPECT_EQ(b.failures(), "");
  EXPECT_EQ(a.connections(), 3u);
  EXPECT_EQ(b.connections(), 3u);
  EXPECT_EQ(b.requests(2), std::vector<std::string>{getHead("/b", hostOf(b))});
}

// Five redirects are followed; a sixth reply that would be followed too ends
// the run, whatever its body. Replies that are not followed stay pages.
TEST(HostileRedirects, TheSixthReplyPastTheBudget) {
  struct {
    const char* name;
    std::string sixth;
    std::string error;         // "" when the sixth reply's body is the page
    std::string page = kPage;  // the page when there is no error
  } cases[] = {
      {"301", reply("301 Moved Permanently", "Location: /again\r\n", kPage),
       "too many redirects [ProtocolError]"},
      {"302", reply("302 Found", "Location: /again\r\n", kPage), "too many redirects [ProtocolError]"},
      {"303", reply("303 See Other", "Location: /again\r\n", kPage), "too many redirects [ProtocolError]"},
      {"307", reply("307 Temporary Redirect", "Location: /again\r\n", kPage),
       "too many redirects [ProtocolError]"},
      {"308, chunked",
       "HTTP/1.1 308 Permanent Redirect\r\nLocation: /again\r\nTransfer-Encoding: chunked\r\n\r\n" +
           chunk(kPage) + "0\r\n\r\n",
       "too many redirects [ProtocolError]"},
      {"300 is a page", reply("300 Multiple Choices", "Location: /again\r\n", kPage), ""},
      // A 304 has no body, whatever its length says: the page is empty.
      {"304 is a page", reply("304 Not Modified", "Location: /again\r\n", kPage), "", ""},
      {"a 302 without a Location is a page", reply("302 Found", "", kPage), ""},
      {"a 200 is a page", reply("200 OK", "", kPage), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Step> script;
    for (int i = 1; i <= 5; ++i) {
      script.push_back(readHead());
      script.push_back(sendBytes(reply("302 Found", "Location: /hop" + std::to_string(i) + "\r\n")));
    }
    script.push_back(readHead());
    script.push_back(sendBytes(c.sixth));
    script.push_back(closeConnection());
    ScriptedServer server(std::move(script));
    std::string url = origin(server) + "/hop0";
    expectRun(runScrap(url + "\n"), url, c.error, c.error.empty() ? c.page : "");
    ASSERT_TRUE(server.finish());
    EXPECT_EQ(server.failures(), "");
    EXPECT_EQ(server.requests(0).size(), 6u);  // never a seventh
  }
}

TEST(HostileRedirects, TargetsThatCannotBeReached) {
  ScriptedServer plain({sendBytes("HTTP/1.1 200 OK\r\n\r\n"), closeConnection()});
  // Targets in another scheme name this server, which must see no connection.
  ScriptedServer untouched({}, {.stepTimeout = std::chrono::milliseconds(300)});
  const std::string at = "127.0.0.1:" + std::to_string(untouched.port());
  uint16_t refusedPort = unusedPort(Loopback::ipv4);
  std::string refused = "http://127.0.0.1:" + std::to_string(refusedPort) + "/";
  std::string nulHost = "http://127.0.0.1" + std::string(1, '\0') + ".example:80/";
  auto unsupported = [](const std::string& scheme, const std::string& url) {
    return "unsupported URL scheme \"" + scheme + "\" in " + url +
           ": only http and https can be fetched [ValueError]";
  };
  struct {
    const char* name;
    std::string location;
    std::string error;  // the end of the report
  } cases[] = {
      {"a refused port", refused,
       std::string(strerror(ECONNREFUSED)) + " (connecting to 127.0.0.1 port " + std::to_string(refusedPort) +
           ") [OSError]"},
      {"a port beyond 16 bits", "http://127.0.0.1:70000/", "invalid port: 70000 [ValueError]"},
      // The Host line would repeat it as typed.
      {"a port with a sign", "http://127.0.0.1:+8080/", "invalid port: +8080 [ValueError]"},
      // The NUL is written out in the report.
      {"a host holding a NUL", nulHost,
       std::string("could not resolve host 127.0.0.1\\x00.example: ") + gai_strerror(EAI_NONAME) +
           " [OSError]"},
      {"blanks only", "   \t ", "location header expected [ProtocolError]"},
      // The handshake meets a plain reply; its failure is raised again after
      // the socket is closed. The message is the TLS library's, with the host
      // the certificate would have been checked against.
      {"https on a plain port", "https://127.0.0.1:" + std::to_string(plain.port()) + "/",
       " (TLS with 127.0.0.1 port " + std::to_string(plain.port()) + ") [SslError]"},
      {"ftp", "ftp://" + at + "/x", unsupported("ftp", "ftp://" + at + "/x")},
      {"gopher in capitals", "GOPHER://" + at + "/", unsupported("GOPHER", "GOPHER://" + at + "/")},
      {"file", "file:///etc/passwd", unsupported("file", "file:///etc/passwd")},
      {"javascript", "javascript:alert(1)", unsupported("javascript", "javascript:alert(1)")},
      {"a host and port without a scheme", "localhost:" + std::to_string(untouched.port()) + "/x",
       unsupported("localhost", "localhost:" + std::to_string(untouched.port()) + "/x")},
      // Control bytes of the Location stay inside the report's line.
      {"a scheme with an escape after it", "ftp://h/\x1b[2J", unsupported("ftp", "ftp://h/\\x1B[2J")},
      {"no host", "http:///x", "no host name in http:///x [ValueError]"},
      {"no host but a port", "https://:" + std::to_string(untouched.port()) + "/",
       "no host name in https://:" + std::to_string(untouched.port()) + "/ [ValueError]"},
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
  untouched.finish();
  EXPECT_EQ(untouched.connections(), 0u);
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
      // A request line is ASCII: every byte from 0x80 up is encoded too.
      {"bytes of invalid UTF-8", "/\xff\xc3(", "/%FF%C3("},
      {"UTF-8", "/caf\xc3\xa9?q=\xe2\x82\xac", "/caf%C3%A9?q=%E2%82%AC"},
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
    // The host as the Location named it.
    std::string host = std::string(location).substr(7);
    host = host.substr(0, host.find_first_of(":/"));
    EXPECT_TRUE(r.err.ends_with("\nError: unhandled exception: could not resolve host " + host + ": " +
                                gai_strerror(EAI_NONAME) + " [OSError]\n"))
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
