// The program's prompt, its reading of the URL line and its failure reports,
// run on the real binary.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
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

// True once the process sits in a read(2) system call (number 0 on x86-64):
// the prompt alone does not prove the line reader has been entered.
bool blockedInRead(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    std::string number;
    if (syscall >> number && number == "0") return true;
    usleep(10000);
  }
  return false;
}

TEST(Flow, SigintAtThePromptReportsTheFramesAndEndsBySigint) {
  Child child({scrapBinary()});
  ASSERT_TRUE(child.waitForOutput("URL:\n"));
  ASSERT_TRUE(blockedInRead(child.pid()));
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
