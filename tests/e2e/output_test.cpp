// How the report reaches standard output, run on the real binary: in large
// writes or line by line with the same bytes, seen at the moments a reader
// waits for it, whole lines only when a signal ends the run, and escaped
// controls on a terminal.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/download_checks.hpp"
#include "support/expected_report.hpp"
#include "support/process.hpp"
#include "support/sandbox.hpp"
#include "support/sanitizer.hpp"
#include "support/scripted_server.hpp"
#include "support/terminal.hpp"

namespace scrap::test {
namespace {

std::string links(int count) {
  std::string page = "<div>\n";
  for (int i = 0; i < count; ++i)
    page += "<div><a href=\"/" + std::to_string(i) + "\">link " + std::to_string(i) + "</a></div>\n";
  return page + "</div>\n";
}

size_t lineCount(const std::string& text) {
  size_t n = 0;
  for (char c : text)
    n += c == '\n';
  return n;
}

// The run's write calls, from the accounting its shell gains when it reaps
// it; the shell itself writes nothing. They are printed on standard error.
ProcessResult runCountingWrites(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"sh", "-c", "\"$0\" \"$@\"; s=$?; grep '^syscw:' /proc/$$/io >&2; exit $s",
                                   scrapBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv, "");
}

long countedWrites(const ProcessResult& r) {
  size_t at = r.err.rfind("syscw: ");
  return at == std::string::npos ? -1 : std::stol(r.err.substr(at + 7));
}

TEST(ReportOutput, TheSameBytesInLargeWritesOrOneWritePerLine) {
  const std::string page = links(20000);
  struct {
    std::vector<std::string> options;
    bool linePerWrite;
  } cases[] = {
      {{}, false},
      {{"--line-buffered"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.linePerWrite ? "--line-buffered" : "into a pipe");
    ScriptedServer server({readHead(), sendBytes(reply("200 OK", "", page)), closeConnection()});
    std::string url = origin(server) + "/";
    std::vector<std::string> args = c.options;
    args.push_back(url);
    ProcessResult r = runCountingWrites(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    expectSameBytes(r.out, prompt(url) + expectedReport(page));
    // The sanitizer's run time makes writes of its own.
    if (!kUnderAddressSanitizer) {
      long writes = countedWrites(r);
      if (c.linePerWrite)
        EXPECT_EQ(writes, static_cast<long>(lineCount(r.out)));
      else
        EXPECT_LE(writes, static_cast<long>(r.out.size() / 32768 + 20));
    }
    server.finish();
  }
}

TEST(ReportOutput, APipeSeesThePromptBeforeTheReadAndTheEchoBeforeTheDownload) {
  ScriptedServer server({readHead(), pause(std::chrono::milliseconds(20000)),
                         sendBytes(reply("200 OK", "", links(10))), closeConnection()});
  std::string url = origin(server) + "/";
  Child child({scrapBinary()});
  ASSERT_TRUE(child.waitForOutput("URL:\n"));
  child.write(url + "\n");
  ASSERT_TRUE(child.waitForOutput(prompt(url)));
  // The server has not answered yet: the line was not held for the reply.
  EXPECT_LT(server.stepsDone(), 3u);
  child.signal(SIGTERM);
  ProcessResult r = child.finish();
  EXPECT_EQ(r.termSignal, SIGTERM);
  EXPECT_EQ(r.out, prompt(url));
  EXPECT_EQ(r.err, "");
}

// Both streams on one pipe, or on one file (one offset, shared): the
// report on standard error comes after the lines written before it.
ProcessResult runJoined(const std::string& url, bool intoFile) {
  if (!intoFile) return runProcess({"sh", "-c", "exec \"$0\" 2>&1", scrapBinary()}, url + "\n");
  TempDir dir;
  return runProcess(
      {"sh", "-c", "\"$0\" >\"$1/out\" 2>&1; s=$?; cat \"$1/out\"; exit $s", scrapBinary(), dir.path()},
      url + "\n");
}

TEST(ReportOutput, AFailureReportFollowsTheLinesBeforeItInOneStream) {
  struct {
    const char* what;
    std::string response;
    std::string error;
  } cases[] = {
      {"an error status", reply("404 Not Found"), "404 Not Found [HttpRequestError]\n"},
      {"a body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<div>", "[ProtocolError]\n"},
  };
  for (const auto& c : cases) {
    for (bool intoFile : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (intoFile ? " into a file" : " into a pipe"));
      ScriptedServer server({readHead(), sendBytes(c.response), closeConnection()});
      std::string url = origin(server) + "/";
      ProcessResult r = runJoined(url, intoFile);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_TRUE(r.out.starts_with(prompt(url) + "Traceback") ||
                  r.out.starts_with(prompt(url) + "main.cpp("))
          << r.out;
      EXPECT_TRUE(r.out.ends_with(c.error)) << r.out;
      server.finish();
    }
  }
}

// The reader takes the report slowly; the signal comes in the middle of it.
// What arrived is whole lines from the start of the report, then the
// signal's report (none for SIGTERM).
TEST(ReportOutput, ASignalDuringTheReportLeavesWholeLinesOnly) {
  const std::string page = links(100000);
  struct {
    int signal;
    bool joined;      // standard error on the same pipe
    std::string err;  // the end of the signal's report
  } cases[] = {
      {SIGINT, false, "SIGINT: Interrupted by Ctrl-C.\n"},
      {SIGINT, true, "SIGINT: Interrupted by Ctrl-C.\n"},
      {SIGTERM, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.signal) + (c.joined ? " with both streams on one pipe" : ""));
    ScriptedServer server({readHead(), sendBytes(reply("200 OK", "", page)), closeConnection()});
    std::string url = origin(server) + "/";
    Child child(c.joined ? std::vector<std::string>{"sh", "-c", "exec \"$0\" 2>&1", scrapBinary()}
                         : std::vector<std::string>{scrapBinary()});
    child.write(url + "\n");
    while (child.output().size() < 300000 && child.readSome(1000))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    child.signal(c.signal);
    ProcessResult r = child.finish();
    EXPECT_EQ(r.termSignal, c.signal);
    std::string lines = r.out;
    std::string err = r.err;
    if (c.joined) {
      size_t report = r.out.find("Traceback (most recent call last)\n");
      ASSERT_NE(report, std::string::npos)
          << r.out.substr(r.out.size() - std::min<size_t>(r.out.size(), 500));
      lines = r.out.substr(0, report);
      err = r.out.substr(report);
    }
    std::string whole = prompt(url) + expectedReport(page);
    ASSERT_GT(lines.size(), 300000u);
    EXPECT_LT(lines.size(), whole.size());
    EXPECT_EQ(lines.back(), '\n');
    EXPECT_EQ(whole.compare(0, lines.size(), lines), 0);
    EXPECT_TRUE(err.ends_with(c.err)) << err.substr(0, 500);
    if (c.err.empty()) {
      EXPECT_EQ(err, "");
    }
  }
}

TEST(ReportOutput, OnATerminalThePageCannotSendControls) {
  // ESC sequences, a backspace, BEL, DEL and a C1 CSI (C2 9B) in a link's text; TAB,
  // a no-break space (C2 A0) and other UTF-8 pass.
  const std::string page =
      "<p><div><a href=\"/x\">a\x1b[2Jb\bc\xc2\x9b"
      "31md\x07\x7f\te\xc2\xa0\xc3\xa9</a></div></p>";
  const std::string raw =
      "<a href=\"/x\">a\x1b[2Jb\bc\xc2\x9b"
      "31md\x07\x7f\te\xc2\xa0\xc3\xa9</a>";
  const std::string shown = "<a href=\"/x\">a\\x1B[2Jb\\x08c\\x9B31md\\x07\\x7F\te\xc2\xa0\xc3\xa9</a>";
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "a terminal" : "a pipe");
    ScriptedServer server({readHead(), sendBytes(reply("200 OK", "", page)), closeConnection()});
    std::string url = origin(server) + "/";
    ProcessResult r = terminal ? runWithTerminalOutput({scrapBinary(), "-s", url})
                               : runProcess({scrapBinary(), "-s", url}, "");
    const std::string& out = terminal ? r.err : r.out;
    EXPECT_EQ(r.exitCode, 0) << out;
    std::string line = "found key [href] in : " + (terminal ? shown : raw) + "\n";
    EXPECT_NE(out.find(prompt(url) + "(desc: "), std::string::npos) << out;
    EXPECT_NE(out.find(line), std::string::npos) << out;
    if (terminal) {
      EXPECT_EQ(out.find('\x1b'), std::string::npos);
      EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos);
    } else {
      expectSameBytes(out, prompt(url) + expectedReport(page));
    }
    server.finish();
  }
}

}  // namespace
}  // namespace scrap::test
