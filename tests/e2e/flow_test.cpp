// The program's prompt, its reading of the URL line and its failure reports,
// run on the real binary.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "support/process.hpp"

namespace scrap::test {
namespace {

TEST(Flow, EmptyInputEndsWithEOFErrorAfterThePrompt) {
  ProcessResult r = runScrap("");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "URL:\n");
  EXPECT_NE(r.err.find("main.cpp("), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nstdio.cpp("), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" readLine\n"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("\nError: unhandled exception: EOF reached [EOFError]\n")) << r.err;
}

TEST(Flow, SigintAtThePromptReportsTheFramesAndEndsBySigint) {
  Child child({scrapBinary()});
  ASSERT_TRUE(child.waitForOutput("URL:\n"));
  // The prompt alone does not prove the line reader has been entered.
  ASSERT_TRUE(waitForSyscall(child.pid(), 0));  // read(2) on x86-64
  child.signal(SIGINT);
  ProcessResult r = child.finish();
  EXPECT_EQ(r.termSignal, SIGINT);
  EXPECT_EQ(r.out, "URL:\n");
  ASSERT_EQ(r.err.rfind("Traceback (most recent call last)\nmain.cpp(", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(" main\nstdio.cpp("), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with(" readLine\nSIGINT: Interrupted by Ctrl-C.\n")) << r.err;
}

}  // namespace
}  // namespace scrap::test
