#include "support/download_checks.hpp"

#include <gtest/gtest.h>

#include "support/expected_report.hpp"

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
  return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: Keep-Alive\r\n" + kAgentLine +
         "\r\n";
}

std::string reply(std::string_view status, std::string_view extra, std::string_view body) {
  return "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(extra) +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

void expectRun(const ProcessResult& r, const std::string& url, const std::string& error,
               const std::string& page) {
  if (error.empty()) {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, prompt(url) + expectedReport(page));
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, prompt(url));
    EXPECT_TRUE(r.err.ends_with("\nError: unhandled exception: " + error + "\n")) << r.err.substr(0, 2000);
  }
}

}  // namespace scrap::test
