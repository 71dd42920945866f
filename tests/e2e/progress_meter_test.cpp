// The progress meter of the real binary, with standard error on a
// pseudo-terminal: it appears on a slow download and is erased when the
// download ends or fails, before the report; the output on standard output
// is unchanged; and there is none with --silent, for a quick download, or
// when standard error is a pipe.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli/progress_meter.hpp"
#include "support/download_checks.hpp"
#include "support/expected_report.hpp"
#include "support/failures.hpp"
#include "support/process.hpp"
#include "support/scripted_server.hpp"
#include "support/terminal.hpp"

namespace scrap::test {
namespace {

using namespace std::chrono_literals;

const std::string kErase = "\r\x1b[K";
const std::string kPage =
    "<body><div><a href=\"/slow\">slow</a></div><p>" + std::string(300000, 'x') + "</p></body>";

// The reply, its body in 30 pieces 60 ms apart: almost two seconds.
Step slowly(const std::string& replyBytes, size_t bodyStart) {
  std::vector<size_t> cuts;
  for (size_t at = bodyStart; at < replyBytes.size(); at += 10000)
    cuts.push_back(at);
  return sendSplit(replyBytes, cuts, 60ms);
}

std::vector<std::string> argv(const std::vector<std::string>& args) {
  std::vector<std::string> all = {scrapBinary()};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

TEST(ProgressMeterRun, ASlowDownloadShowsTheMeterAndErasesIt) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kPage.size()) + "\r\n\r\n";
  ScriptedServer server({readHead(), slowly(head + kPage, head.size()), closeConnection()});
  std::string url = origin(server) + "/slow";
  ProcessResult r = runWithTerminalStderr(argv({url}), 30000);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  expectSameBytes(r.out, prompt(url) + expectedReport(kPage));
  // Lines drawn in place, each "\r" + text + erase to the end of the line,
  // then the erase; never a line feed.
  EXPECT_TRUE(r.err.starts_with("\r")) << visible(r.err);
  EXPECT_NE(r.err.find(" KiB / " + readableBytes(static_cast<double>(kPage.size())) + "  "),
            std::string::npos)
      << visible(r.err);
  EXPECT_NE(r.err.find("%  "), std::string::npos) << visible(r.err);
  EXPECT_NE(r.err.find("/s\x1b[K"), std::string::npos) << visible(r.err);
  EXPECT_TRUE(r.err.ends_with("\x1b[K" + kErase)) << visible(r.err);
  EXPECT_EQ(r.err.find('\n'), std::string::npos) << visible(r.err);
}

TEST(ProgressMeterRun, AFailedDownloadErasesTheMeterBeforeTheReport) {
  // The length promises more than comes before the connection ends.
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kPage.size() + 1000) + "\r\n\r\n";
  ScriptedServer server({readHead(), slowly(head + kPage, head.size()), closeConnection()});
  std::string url = origin(server) + "/slow";
  ProcessResult r = runWithTerminalStderr(argv({url}), 30000);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, prompt(url));
  size_t erased = r.err.rfind(kErase);
  ASSERT_NE(erased, std::string::npos) << visible(r.err);
  std::string report = r.err.substr(erased + kErase.size());
  EXPECT_TRUE(report.starts_with("main.cpp(")) << visible(r.err);
  EXPECT_TRUE(report.ends_with(
      "\nError: unhandled exception: Received length doesn't match expected length. "
      "Wanted " +
      std::to_string(kPage.size() + 1000) + " got: " + std::to_string(kPage.size()) + " [ProtocolError]\n"))
      << visible(r.err);
  EXPECT_EQ(report.find('\r'), std::string::npos) << visible(r.err);
}

TEST(ProgressMeterRun, CtrlCWhileTheMeterIsShownErasesItBeforeTheTraceback) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kPage.size()) + "\r\n\r\n";
  ScriptedServer server({readHead(), slowly(head + kPage, head.size()), closeConnection()});
  std::string url = origin(server) + "/slow";
  bool sent = false;
  ProcessResult r = runWithTerminalStderr(argv({url}), 30000, [&](pid_t pid, const std::string& err) {
    if (!sent && err.find("/s\x1b[K") != std::string::npos) {
      kill(pid, SIGINT);
      sent = true;
    }
  });
  ASSERT_TRUE(sent) << visible(r.err);
  EXPECT_EQ(r.termSignal, SIGINT);
  EXPECT_EQ(r.out, prompt(url));
  size_t traceback = r.err.find("Traceback (most recent call last)\n");
  ASSERT_NE(traceback, std::string::npos) << visible(r.err);
  EXPECT_TRUE(r.err.substr(0, traceback).ends_with("\x1b[K" + kErase)) << visible(r.err);
  EXPECT_TRUE(r.err.ends_with("\nSIGINT: Interrupted by Ctrl-C.\n")) << visible(r.err);
}

TEST(ProgressMeterRun, NoMeterWhenSilentQuickOrNotOnATerminal) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kPage.size()) + "\r\n\r\n";
  struct Case {
    const char* what;
    bool terminal;
    bool slow;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"silent", true, true, {"-s"}},
      {"silent, long form", true, true, {"--silent"}},
      {"quick", true, false, {}},
      {"a pipe", false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server({readHead(), c.slow ? slowly(head + kPage, head.size()) : sendBytes(head + kPage),
                           closeConnection()});
    std::string url = origin(server) + "/slow";
    std::vector<std::string> args = c.options;
    args.push_back(url);
    ProcessResult r =
        c.terminal ? runWithTerminalStderr(argv(args), 30000) : runProcess(argv(args), "", 30000);
    EXPECT_EQ(r.exitCode, 0);
    expectSameBytes(r.out, prompt(url) + expectedReport(kPage));
    EXPECT_EQ(r.err, "") << visible(r.err);
  }
}

}  // namespace
}  // namespace scrap::test
