// Faults around the program rather than in its peer, run on the real binary:
// standard streams it was started without, a reader that goes away, output
// that cannot be written, Ctrl-C while it downloads and while it prints, and
// memory that runs out.
#include <signal.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/download_checks.hpp"
#include "support/expected_report.hpp"
#include "support/process.hpp"
#include "support/sandbox.hpp"
#include "support/scripted_server.hpp"

namespace scrap::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

#if defined(__x86_64__)
constexpr bool kKnownSyscalls = true;
#else
constexpr bool kKnownSyscalls = false;
#endif
constexpr long kRecvfrom = 45;  // x86-64 system call numbers
constexpr long kWrite = 1;

std::string links(int count) {
  std::string page = "<div>\n";
  for (int i = 0; i < count; ++i)
    page += "<a href=\"/" + std::to_string(i) + "\">link " + std::to_string(i) + "</a>\n";
  return page + "</div>\n";
}

// Runs scrap with a shell redirection applied to it.
ProcessResult runRedirected(const std::string& redirection, const std::string& input) {
  return runProcess({"sh", "-c", "exec \"$0\" " + redirection, scrapBinary()}, input);
}

TEST(ClosedStreams, NothingMeantForThemReachesThePeer) {
  // The connection is the first descriptor the program opens after start-up,
  // so it would take the number of a closed stream. The server records what
  // arrives after the request until the program closes the connection.
  std::string deep;
  for (int i = 0; i < 5000; ++i)
    deep += "<div>";
  struct {
    const char* redirection;
    std::string page;
    std::string err;  // the end of standard error
  } cases[] = {
      {"2>&-", deep, ""},  // the depth report comes while the connection is open
      {"2>&-", links(100), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.redirection);
    ScriptedServer server({readHead(), sendBytes(reply("200 OK", "", c.page)), readToEnd()});
    std::string url = origin(server) + "/";
    ProcessResult r = runRedirected(c.redirection, url + "\n");
    EXPECT_EQ(r.exitCode, c.page == deep ? 1 : 0);
    EXPECT_TRUE(r.out.starts_with(prompt(url))) << r.out.substr(0, 1000);
    ASSERT_TRUE(server.finish());
    EXPECT_EQ(server.failures(), "");
    EXPECT_EQ(server.requests(0), (std::vector<std::string>{getHead("/", hostOf(server)), ""}));
  }
}

TEST(ClosedStreams, AClosedStandardOutputFailsAtTheFirstLineAndFetchesNothing) {
  // The report would be lost, so the run fails as a failed write does, with
  // the text of writing to a closed descriptor, before it asks or fetches.
  const std::string badDescriptor =
      "Error: unhandled exception: " + std::string(strerror(EBADF)) + " [IOError]\n";
  struct {
    const char* redirection;
    bool urlOperand;
    std::string err;  // the end of standard error
  } cases[] = {
      {">&-", false, " echoBinSafe\n" + badDescriptor},
      {">&-", true, " echoBinSafe\n" + badDescriptor},
      {">&- 2>&-", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.redirection) + (c.urlOperand ? " with the URL as operand" : ""));
    ScriptedServer server({readHead(), sendBytes(reply("200 OK", "", links(10))), closeConnection()},
                          {.stepTimeout = std::chrono::milliseconds(500)});
    std::string url = origin(server) + "/";
    ProcessResult r =
        c.urlOperand
            ? runProcess({"sh", "-c", "exec \"$0\" \"$1\" " + std::string(c.redirection), scrapBinary(), url},
                         "")
            : runRedirected(c.redirection, url + "\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    if (c.err.empty())
      EXPECT_EQ(r.err, "");
    else
      EXPECT_TRUE(r.err.starts_with("main.cpp(") && r.err.ends_with(c.err)) << r.err;
    server.finish();
    EXPECT_EQ(server.connections(), 0u);
  }
}

TEST(BrokenPipe, AReaderThatGoesAwayLeavesTheRunToEndWithStatusZero) {
  const std::string page = links(100000);
  // The test's own pipe, its reading end closed once the echo line is in.
  {
    ScriptedServer server({readHead(), sendBytes(reply("200 OK", "", page)), closeConnection()});
    std::string url = origin(server) + "/";
    Child child({scrapBinary()});
    child.write(url + "\n");
    ASSERT_TRUE(child.waitForOutput(prompt(url)));
    child.closeOutput();
    ProcessResult r = child.finish();
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(server.finish());
    EXPECT_EQ(server.failures(), "");
  }
  // A shell pipeline into `head -1`; the status is the program's.
  {
    ScriptedServer server({readHead(), sendBytes(reply("200 OK", "", page)), closeConnection()});
    std::string url = origin(server) + "/";
    ProcessResult r =
        runProcess({"bash", "-c", "\"$0\" | head -1; exit ${PIPESTATUS[0]}", scrapBinary()}, url + "\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "URL:\n");
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(server.finish());
  }
}

// The report of a write that failed for want of room, raised by the writer
// (the innermost frame).
void expectNoSpaceReport(const ProcessResult& r, const std::vector<std::string>& frames,
                         const std::string& writer) {
  EXPECT_EQ(r.exitCode, 1);
  size_t at = 0;
  for (const std::string& frame : frames) {
    at = r.err.find(" " + frame + "\n", at);
    EXPECT_NE(at, std::string::npos) << frame << " in\n" << r.err;
  }
  EXPECT_TRUE(r.err.ends_with(
      " " + writer + "\nError: unhandled exception: " + std::string(strerror(ENOSPC)) + " [IOError]\n"))
      << r.err;
}

TEST(UnwritableOutput, AFullDeviceEndsTheRunAtThePrompt) {
  // The prompt cannot be written when it is sent on before the URL is read,
  // so nothing is read and nothing fetched.
  ScriptedServer server({readHead(), sendBytes(reply("200 OK", "", links(10))), closeConnection()},
                        {.stepTimeout = std::chrono::milliseconds(500)});
  std::string url = origin(server) + "/";
  ProcessResult r = runRedirected(">/dev/full", url + "\n");
  EXPECT_EQ(r.out, "");
  expectNoSpaceReport(r, {"main", "readLine"}, "flushOutput");
  EXPECT_TRUE(r.err.starts_with("main.cpp(")) << r.err;
  server.finish();
  EXPECT_EQ(server.connections(), 0u);
}

TEST(UnwritableOutput, ADiskThatFillsDuringTheReportEndsTheRunWithTheClientClosed) {
  if (!canMakeMountNamespaces()) GTEST_SKIP() << "no private mount namespaces here";
  // Standard output is a file on a 16 KiB file system of its own; the report
  // of 2000 links is far larger. What the file held is shown afterwards.
  const std::string page = links(2000);
  ScriptedServer server({readHead(), sendBytes(reply("200 OK", "", page)), readToEnd()});
  std::string url = origin(server) + "/";
  TempDir disk;
  ProcessResult r = runProcess({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                                "mount -t tmpfs -o size=16k tmpfs \"$1\" || exit 97; \"$0\" > \"$1/out\"; "
                                "status=$?; cat \"$1/out\"; exit $status",
                                scrapBinary(), disk.path()},
                               url + "\n");
  ASSERT_NE(r.exitCode, 97) << "mount failed: " << r.err;
  expectNoSpaceReport(r, {"main", "getEntryFromHtml"}, "echoBinSafe");
  // The file holds the start of the report, up to where the room ran out.
  std::string whole = prompt(url) + expectedReport(page);
  EXPECT_GT(r.out.size(), prompt(url).size());
  EXPECT_LE(r.out.size(), 16384u);
  EXPECT_EQ(whole.compare(0, r.out.size(), r.out), 0);
  // The connection was closed by the client's clean-up, the request whole.
  ASSERT_TRUE(server.finish());
  EXPECT_EQ(server.failures(), "");
  EXPECT_EQ(server.requests(0), (std::vector<std::string>{getHead("/", hostOf(server)), ""}));
}

void expectSigintReport(const ProcessResult& r, const std::vector<std::string>& frames) {
  EXPECT_EQ(r.termSignal, SIGINT);
  EXPECT_EQ(r.err.rfind("Traceback (most recent call last)\nmain.cpp(", 0), 0u) << r.err;
  size_t at = 0;
  for (const std::string& frame : frames) {
    at = r.err.find(" " + frame + "\n", at);
    EXPECT_NE(at, std::string::npos) << frame << " in\n" << r.err;
  }
  EXPECT_TRUE(r.err.ends_with("\nSIGINT: Interrupted by Ctrl-C.\n")) << r.err;
}

TEST(Sigint, WhileTheBodyIsComingTheReportShowsTheRead) {
  if (!kKnownSyscalls) GTEST_SKIP() << "the system call numbers are those of x86-64";
  // Ten bytes of a hundred, then the server stalls (until the test ends).
  ScriptedServer server({readHead(), sendBytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<div>link"),
                         pause(std::chrono::milliseconds(30000))});
  std::string url = origin(server) + "/";
  Child child({scrapBinary()});
  child.write(url + "\n");
  ASSERT_TRUE(child.waitForOutput(prompt(url)));
  while (server.stepsDone() < 2)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(waitForSyscall(child.pid(), kRecvfrom));
  child.signal(SIGINT);
  ProcessResult r = child.finish();
  EXPECT_EQ(r.out, prompt(url));
  expectSigintReport(
      r, {"main", "getContent", "request", "requestAux", "parseResponse", "parseBody", "recvFull", "recv"});
}

TEST(Sigint, WhilePrintingIntoAFullPipeTheReportShowsTheSearch) {
  if (!kKnownSyscalls) GTEST_SKIP() << "the system call numbers are those of x86-64";
  const std::string page = links(100000);
  ScriptedServer server({readHead(), sendBytes(reply("200 OK", "", page)), closeConnection()});
  std::string url = origin(server) + "/";
  Child child({scrapBinary()});
  child.write(url + "\n");
  // The test reads nothing until the pipe is full and the program has sat
  // in a write for a while.
  while (server.stepsDone() < 2)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  int stuck = 0;
  for (int i = 0; i < 2000 && stuck < 5; ++i) {
    stuck = waitForSyscall(child.pid(), kWrite, 0) ? stuck + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(stuck, 5);
  child.signal(SIGINT);
  ProcessResult r = child.finish();
  expectSigintReport(r, {"main", "getEntryFromHtml"});
  // What was printed is a part of the report from its start, cut anywhere.
  std::string whole = prompt(url) + expectedReport(page);
  EXPECT_GT(r.out.size(), prompt(url).size() + 60000);
  EXPECT_LT(r.out.size(), whole.size());
  EXPECT_EQ(whole.compare(0, r.out.size(), r.out), 0);
}

TEST(OutOfMemory, APageBeyondTheAddressSpaceEndsWithItsOwnLine) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory needs more address space";
  // 400 MB of page under a 256 MB address space: the body buffer cannot grow.
  const std::string block(1 << 16, 'x');
  const size_t blocks = 400 * 16;
  std::string head =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(blocks * block.size()) + "\r\n\r\n";
  ScriptedServer server({readHead(), sendBytes(head), sendGenerated([&](size_t written) {
                           return written < blocks * block.size() ? block : std::string();
                         })});
  std::string url = origin(server) + "/";
  ProcessResult r = runProcess({"sh", "-c", "ulimit -v 262144; exec \"$0\"", scrapBinary()}, url + "\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, prompt(url));
  EXPECT_EQ(r.err, "out of memory\n");
  server.finish();
}

}  // namespace
}  // namespace scrap::test
