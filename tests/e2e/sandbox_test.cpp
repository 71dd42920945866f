#include "support/sandbox.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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
  // Outside, the machine's own file is as it was. It is read, not looked up
  // in: a lookup there could go on to the machine's DNS server.
  std::ifstream outside("/etc/hosts");
  std::string text((std::istreambuf_iterator<char>(outside)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("only.test"), std::string::npos) << text;
}

TEST(Sandbox, ATargetTheMachineLacksIsMadeInsideTheNamespaceOnly) {
  // As /etc/hosts on a bare root: the target exists nowhere outside.
  if (!canMakeMountNamespaces()) GTEST_SKIP() << "no private mount namespaces here";
  TempDir dir;
  const std::string target = "/etc/scrap-sandbox-test-" + std::to_string(getpid());
  std::vector<std::string> argv = privateMounts({{dir.write("hosts", "127.0.0.1 only.test\n"), target}});
  argv.insert(argv.end(), {"cat", target});
  ProcessResult r = runProcess(argv, "");
  if (r.exitCode == kNoOverlayStatus) GTEST_SKIP() << "no overlay mounts here: " << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "127.0.0.1 only.test\n");
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace scrap::test
