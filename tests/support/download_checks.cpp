/*
 * Builds the texts a download test expects to see on the wire and on standard output, and judges a
 * finished run by them. expectRun() joins prompt() and expectedReport() and leaves the comparison
 * to expectSameBytes(). Mismatches are recorded as non-fatal failures, so the test carries on
 * after them.
 */
#include "support/download_checks.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/expected_report.hpp"
#include "support/failures.hpp"

namespace scrap::test {

std::string prompt(const std::string& url) {
  return "URL:\ngiven url is: " + url + "\n";
}

std::string origin(const ScriptedServer& server) {
  std::string host = server.host();
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return "http://" + host + ":" + std::to_string(server.port());
}

std::string hostOf(const ScriptedServer& server) {
  return origin(server).substr(7);
}

std::string getHead(const std::string& target, const std::string& host) {
  // kAgentLine brings its own line end, so the last CR LF is the empty line that closes the head.
  return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: Keep-Alive\r\n" + kAgentLine +
         "\r\n";
}

std::string reply(std::string_view status, std::string_view extra, std::string_view body) {
  return "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(extra) +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

void expectSameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return;
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
    ++at;
  // Starts up to 80 bytes before the difference: at offset 100 the excerpt covers bytes 20 to 219.
  // The start is never past the end of either text, even when one is a prefix of the other, so
  // substr cannot throw.
  size_t from = at < 80 ? 0 : at - 80;
  ADD_FAILURE() << "the texts differ from byte " << at << " on (" << actual.size() << " bytes, expected "
                << expected.size() << ")\n  actual:   ..."
                << visible(std::string_view(actual).substr(from, 200)) << "\n  expected: ..."
                << visible(std::string_view(expected).substr(from, 200));
}

void expectRun(const ProcessResult& r, const std::string& url, const std::string& error,
               const std::string& page) {
  if (error.empty()) {
    // A report is made of the links found, so a page without any would read
    // the same as no body at all, and the comparison could not tell.
    if (!page.empty()) {
      EXPECT_NE(expectedReport(page), expectedReport("")) << "the page prints no link of its own: " << page;
    }
    EXPECT_EQ(r.exitCode, 0) << r.err;
    expectSameBytes(r.out, prompt(url) + expectedReport(page));
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_EQ(r.exitCode, 1);
    expectSameBytes(r.out, prompt(url));
    EXPECT_TRUE(r.err.ends_with("\nError: unhandled exception: " + error + "\n")) << r.err.substr(0, 2000);
  }
}

}  // namespace scrap::test
