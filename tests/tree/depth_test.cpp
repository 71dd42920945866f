// The recursive tree queries on trees deeper than the call-depth limit: the
// run ends with the depth report and status 1, never with a stack overflow.
#include <gtest/gtest.h>

#include <string>

#include "search/search.hpp"
#include "support/process.hpp"

namespace scrap {
namespace {

std::string deepTree() {
  return std::string(SCRAP_TEST_BIN_DIR) + "/deep_tree";
}

TEST(DeepTree, QueriesBeyondTheDepthLimitEndWithTheDepthReport) {
  const Entry builtin{builtinDescriptors()};
  struct Case {
    const char* op;
    const char* frameName;
    std::string out;
  } cases[] = {{"findAll", " findAll\n", ""},
               {"innerText", " innerText\n", ""},
               {"toString", " addImpl\n", ""},
               // The search's first line is out before its first walk.
               {"search", " findAll\n", "descriptor 0 content: " + toString(builtin.desc[0]) + "\n"}};
  for (const Case& c : cases) {
    test::ProcessResult r = test::runProcess({deepTree(), c.op, "5000"}, "");
    EXPECT_EQ(r.exitCode, 1) << c.op;
    EXPECT_EQ(r.out, c.out) << c.op;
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

// The search walks trees that are far from the limit in one pass of its own,
// and leaves deeper ones to findAll: both give the report of the nested
// findAll loops, a line set per div context around the link.
TEST(DeepTree, TheSearchReportsEveryContextOnEitherSideOfItsOwnWalksLimit) {
  for (int depth : {1500, 1990}) {
    test::ProcessResult r = test::runProcess({deepTree(), "search", std::to_string(depth)}, "");
    ASSERT_EQ(r.exitCode, 0) << depth << ": " << r.err.substr(0, 300);
    std::string link = "<a href=\"h\">a</a>\n";
    std::string perContext0 = "found key [href] in : " + link;
    std::string perContext1 = perContext0 + " and string(innerText): a\nPATTERN MATCH\nfound string: " + link;
    std::string expected;
    const Entry builtin{builtinDescriptors()};
    for (size_t d = 0; d < builtin.desc.size(); ++d) {
      expected += "descriptor " + std::to_string(d) + " content: " + toString(builtin.desc[d]) + "\n";
      if (d == 3) continue;
      // The root div is no context of its own.
      for (int context = 1; context < depth; ++context)
        expected += d == 1 ? perContext1 : perContext0;
    }
    EXPECT_TRUE(r.out == expected) << depth << ": " << r.out.size() << " bytes against " << expected.size();
  }
}

}  // namespace
}  // namespace scrap
