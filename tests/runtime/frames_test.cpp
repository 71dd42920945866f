/*
 * Checks what a raised error records and what a failing program prints. Most tests raise errors in
 * process: the fixtures open a frame with SCRAP_FRAME and note the line of their next call or
 * raise, and the tests compare those lines with the trace the caught exception carries or with the
 * report built from it. The last tests start the separate program runtime_probe, because a reached
 * depth limit, a stack overflow and exhausted memory end the process, and judge it by its exit
 * code or signal and its standard error.
 */
#include "runtime/frames.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "runtime/report.hpp"
#include "support/process.hpp"

namespace scrap {
namespace {

std::string frameLine(const char* file, int line, const char* proc) {
  char buffer[256];
  return std::string(buffer, formatFrameLine(buffer, sizeof buffer, file, line, proc));
}

TEST(FrameLine, PadsTheFileAndLineToTwentyFiveColumnsWithAtLeastOneBlank) {
  struct Case {
    const char* file;
    int line;
    std::string expected;
  } cases[] = {
      {"abcdefghij", 7, "abcdefghij(7)" + std::string(12, ' ') + "p\n"},
      {"abcdefghijklmnopqrstuvwxyz1234", 3, "abcdefghijklmnopqrstuvwxyz1234(3) p\n"},
      {"abcdefghijklmnopqrstuvwxyz1234", 0, "abcdefghijklmnopqrstuvwxyz1234 p\n"},
      {"src/http/client.cpp", 12, "client.cpp(12)" + std::string(11, ' ') + "p\n"},
      {"exactly25charactersxx(12)", 0, "exactly25charactersxx(12) p\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(frameLine(c.file, c.line, "p"), c.expected) << c.file;
}

// Fixtures for the trace tests: each raise and call stands on a line of its
// own so the expected line numbers can be taken from __LINE__.
int innerRaiseLine = 0;
int outerCallLine = 0;

// The default argument is evaluated at each call, which is how the calling frame can learn the
// line of the call without the caller passing it.
[[noreturn]] void inner(CallSite site = {}) {
  SCRAP_FRAME("inner", site);
  innerRaiseLine = __LINE__ + 1;
  raise(ValueError("bad value"));
}

void outer(CallSite site = {}) {
  SCRAP_FRAME("outer", site);
  // The offset counts to the call below, so a line inserted between them has to be added to it;
  // the other __LINE__ offsets in these tests work the same way.
  outerCallLine = __LINE__ + 1;
  inner();
}

void cleanUpAndRaiseAgain(int& reraiseLine, CallSite site = {}) {
  SCRAP_FRAME("cleanUp", site);
  try {
    outer();
  } catch (Exception& e) {
    reraiseLine = __LINE__ + 1;
    reraise(e);
  }
}

TEST(Trace, RecordsTheLineOfEachCallInProgressAndOfTheRaise) {
  SCRAP_FRAME("traceTest", CallSite{});
  int testCallLine = __LINE__ + 2;
  try {
    outer();
    FAIL() << "no error raised";
  } catch (const ValueError& e) {
    ASSERT_EQ(e.trace().size(), 3u);
    EXPECT_STREQ(e.trace()[0].procName, "traceTest");
    EXPECT_EQ(e.trace()[0].line, testCallLine);
    EXPECT_STREQ(e.trace()[1].procName, "outer");
    EXPECT_EQ(e.trace()[1].line, outerCallLine);
    EXPECT_STREQ(e.trace()[2].procName, "inner");
    EXPECT_EQ(e.trace()[2].line, innerRaiseLine);
    EXPECT_STREQ(baseName(e.trace()[2].fileName), "frames_test.cpp");
    EXPECT_STREQ(e.kindName(), "ValueError");
  }
  // Unwinding has closed the frames of inner and outer, so the test's own frame is on top again.
  EXPECT_EQ(frames::top->procName, std::string("traceTest"));
}

TEST(Trace, ReraiseAppendsTheSecondRaiseBetweenMarkers) {
  SCRAP_FRAME("reraiseTest", CallSite{});
  int reraiseLine = 0;
  int callLine = __LINE__ + 2;
  try {
    cleanUpAndRaiseAgain(reraiseLine);
    FAIL() << "no error raised";
  } catch (const Exception& e) {
    std::string report = unhandledReport(e);
    // The first raise gives four frames, outermost first. The second adds only the two still open,
    // reraiseTest and cleanUp, between the markers; cleanUp's first line has no variable and is
    // taken from the trace.
    std::string expected =
        frameLine(__FILE__, callLine, "reraiseTest") + frameLine(__FILE__, e.trace()[1].line, "cleanUp") +
        frameLine(__FILE__, outerCallLine, "outer") + frameLine(__FILE__, innerRaiseLine, "inner") +
        "[[reraised from:\n" + frameLine(__FILE__, callLine, "reraiseTest") +
        frameLine(__FILE__, reraiseLine, "cleanUp") + "]]\n" +
        "Error: unhandled exception: bad value [ValueError]\n";
    EXPECT_EQ(report, expected);
  }
}

TEST(Report, AnEmptyMessageLeavesTwoBlanksBeforeTheKind) {
  SCRAP_FRAME("emptyMessage", CallSite{});
  try {
    raise(IOError(""));
  } catch (const Exception& e) {
    std::string report = unhandledReport(e);
    EXPECT_NE(report.find("Error: unhandled exception:  [IOError]\n"), std::string::npos) << report;
  }
}

// The first two handlers name a wider kind than the one raised, and kindName() still returns the
// raised one.
TEST(Errors, KindsKeepTheirFamilies) {
  try {
    raise(KeyError("key not found: x"));
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.kindName(), "KeyError");
  }
  try {
    raise(LibraryError("could not find symbol: SSL_in_init"));
  } catch (const OSError& e) {
    EXPECT_STREQ(e.kindName(), "LibraryError");
  }
  try {
    raise(newOSError(111, "extra"));
  } catch (const OSError& e) {
    EXPECT_EQ(e.code(), 111);
    EXPECT_EQ(e.message(), std::string(strerror(111)) + "\nAdditional info: extra");
  }
  // Code 0 adds no system text: the additional info stands alone without a leading line feed, or a
  // fixed text takes its place.
  EXPECT_EQ(newOSError(0, "No valid socket error code available").message(),
            "Additional info: No valid socket error code available");
  EXPECT_EQ(newOSError(0).message(), "unknown OS error");
}

TEST(Errors, RaisingWhileHandlingKeepsTheEarlierErrorAsPrevious) {
  try {
    try {
      raise(IOError("first"));
    } catch (const IOError&) {
      raise(ValueError("second"));
    }
  } catch (const ValueError& e) {
    ASSERT_TRUE(e.previous());
    try {
      std::rethrow_exception(e.previous());
    } catch (const IOError& first) {
      EXPECT_EQ(first.message(), "first");
    }
  }
}

TEST(Defects, IndexMessagesNameTheValidRange) {
  try {
    // The upper end is the length less one, so length 3 gives 0 .. 2. Length 0 has no valid index
    // and gets its own message.
    raiseIndexDefect(5, 3);
  } catch (const IndexDefect& e) {
    EXPECT_EQ(e.message(), "index 5 not in 0 .. 2");
  }
  try {
    raiseIndexDefect(0, 0);
  } catch (const IndexDefect& e) {
    EXPECT_EQ(e.message(), "index out of bounds, the container is empty");
  }
}

TEST(Defects, AssertionNamesTheCheckAndItsPlace) {
  int line = 0;
  try {
    line = __LINE__ + 1;
    SCRAP_ASSERT(1 + 1 == 3, "Got xnText");
  } catch (const AssertionDefect& e) {
    EXPECT_EQ(e.message(), "frames_test.cpp(" + std::to_string(line) + ") `1 + 1 == 3` Got xnText");
  }
}

std::string probe() {
  return std::string(SCRAP_TEST_BIN_DIR) + "/runtime_probe";
}

// Counts matches at the start of a line only; prefix must not be empty, or pos would never
// advance.
int countLines(const std::string& text, const std::string& prefix) {
  int n = 0;
  for (size_t pos = 0; (pos = text.find(prefix, pos)) != std::string::npos; pos += prefix.size())
    if (pos == 0 || text[pos - 1] == '\n') ++n;
  return n;
}

TEST(DepthLimit, TheReportKeepsThirtyOneOuterAndNinetySixInnerFrames) {
  // main plus 2000 nested calls: the 2000th nested call is the 2001st frame.
  test::ProcessResult r = test::runProcess({probe(), "depth", "2000"}, "");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(r.err.rfind("Traceback (most recent call last)\n", 0), 0u) << r.err.substr(0, 300);
  // 31 outer and 96 inner frames make 127 lines, which leaves 2001 - 127 = 1874 omitted.
  EXPECT_EQ(countLines(r.err, "runtime_probe.cpp("), 127);
  EXPECT_NE(r.err.find("\n(1874 calls omitted) ...\n"), std::string::npos);
  size_t omitted = r.err.find("(1874 calls omitted)");
  EXPECT_EQ(countLines(r.err.substr(0, omitted), "runtime_probe.cpp("), 31);
  EXPECT_NE(r.err.find("\nError: call depth limit reached in a debug build (2000 function calls)."),
            std::string::npos);
  EXPECT_EQ(r.err.back(), '\n');
}

// With main these are 2000 frames, exactly the limit, so the run ends normally and prints nothing.
TEST(DepthLimit, NineteenNinetyNineNestedCallsStayWithinIt) {
  test::ProcessResult r = test::runProcess({probe(), "depth", "1999"}, "");
  EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 300);
  EXPECT_EQ(r.err, "");
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

TEST(FatalSignals, AStackOverflowIsReportedFromTheAlternateStack) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "the sanitizer reports stack overflows itself";
  test::ProcessResult r = test::runProcess({probe(), "overflow"}, "");
  // The report does not replace the signal: the process still ends by SIGSEGV.
  EXPECT_EQ(r.termSignal, SIGSEGV);
  // The overflow runs below main's frame, so main is the only frame reported.
  ASSERT_EQ(r.err.rfind("Traceback (most recent call last)\nruntime_probe.cpp(", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(" main\nSIGSEGV: Illegal storage access. (Attempt to read from nil?)\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(countLines(r.err, "runtime_probe.cpp("), 1);
}

TEST(OutOfMemory, AllocationFailureEndsWithItsOwnLine) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory needs more address space";
  // ulimit counts in KiB, so this allows about 1 GB of address space, for this shell only; exec
  // then puts the probe in the shell's place, so the exit code is the probe's.
  test::ProcessResult r = test::runProcess({"sh", "-c", "ulimit -v 1000000; exec " + probe() + " oom"}, "");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "out of memory\n");
}

}  // namespace
}  // namespace scrap
