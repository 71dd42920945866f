// The recursive tree queries on trees deeper than the call-depth limit: the
// run ends with the depth report and status 1, never with a stack overflow.
#include <gtest/gtest.h>

#include <string>

#include "support/process.hpp"

namespace scrap {
namespace {

std::string deepTree() {
  return std::string(SCRAP_TEST_BIN_DIR) + "/deep_tree";
}

TEST(DeepTree, QueriesBeyondTheDepthLimitEndWithTheDepthReport) {
  struct Case {
    const char* op;
    const char* frameName;
  } cases[] = {{"findAll", " findAll\n"}, {"innerText", " innerText\n"}, {"toString", " addImpl\n"}};
  for (const Case& c : cases) {
    test::ProcessResult r = test::runProcess({deepTree(), c.op, "5000"}, "");
    EXPECT_EQ(r.exitCode, 1) << c.op;
    EXPECT_EQ(r.out, "") << c.op;
    EXPECT_EQ(r.err.rfind("Traceback (most recent call last)\n", 0), 0u)
        << c.op << ": " << r.err.substr(0, 200);
    EXPECT_NE(r.err.find(c.frameName), std::string::npos) << c.op;
    EXPECT_NE(r.err.find("\nError: call depth limit reached in a debug build (2000 function calls)."),
              std::string::npos)
        << c.op;
  }
}

TEST(DeepTree, QueriesWithinTheLimitComplete) {
  // 1500 levels: 1499 div matches below the root, one byte of text.
  struct Case {
    const char* op;
    std::string out;
  } cases[] = {{"findAll", "1499\n"}, {"innerText", "1\n"}};
  for (const Case& c : cases) {
    test::ProcessResult r = test::runProcess({deepTree(), c.op, "1500"}, "");
    EXPECT_EQ(r.exitCode, 0) << c.op << ": " << r.err.substr(0, 300);
    EXPECT_EQ(r.out, c.out) << c.op;
  }
  test::ProcessResult r = test::runProcess({deepTree(), "toString", "1500"}, "");
  EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 300);
}

}  // namespace
}  // namespace scrap
