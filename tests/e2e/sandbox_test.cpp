#include "support/sandbox.hpp"

#include <gtest/gtest.h>

#include "support/process.hpp"

namespace scrap::test {
namespace {

TEST(Sandbox, BindMountsAreSeenOnlyInsideTheNamespace) {
  if (!canMakeMountNamespaces()) GTEST_SKIP() << "no private mount namespaces here";
  TempDir dir;
  std::vector<std::string> argv = privateMounts(hostsOnly(dir, "127.0.0.1 only.test\n"));
  argv.insert(argv.end(), {"getent", "hosts", "only.test", "localhost"});
  ProcessResult r = runProcess(argv, "");
  EXPECT_EQ(r.exitCode, 2) << r.err;  // localhost is not in the private hosts file
  EXPECT_EQ(r.out, "127.0.0.1       only.test\n");
  EXPECT_EQ(runProcess({"getent", "hosts", "only.test"}, "").out, "");
}

}  // namespace
}  // namespace scrap::test
