// The command line of the real binary: --help and --version, usage errors
// with exit status 2, and a URL operand, whose run must print exactly what
// the run with the URL typed at the prompt prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options.hpp"
#include "support/download_checks.hpp"
#include "support/process.hpp"
#include "support/scripted_server.hpp"

namespace scrap::test {
namespace {

ProcessResult runWith(const std::vector<std::string>& args, std::string_view input = "") {
  std::vector<std::string> argv = {scrapBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv, input, 30000);
}

TEST(CommandLineRun, HelpAndVersionGoToStandardOutputAndExitZero) {
  for (const char* option : {"-h", "--help", "--he", "-sh"}) {
    ProcessResult r = runWith({option}, "http://never.read/\n");
    EXPECT_EQ(r.exitCode, 0) << option;
    EXPECT_EQ(r.out, helpText()) << option;
    EXPECT_EQ(r.err, "") << option;
  }
  for (const char* option : {"-V", "--version"}) {
    ProcessResult r = runWith({option});
    EXPECT_EQ(r.exitCode, 0) << option;
    EXPECT_EQ(r.out, "scrap " SCRAP_VERSION "\n") << option;
    EXPECT_EQ(r.err, "") << option;
  }
}

TEST(CommandLineRun, UsageErrorsGoToStandardErrorAndExitTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"-x"}, "invalid option -- 'x'"},
      {{"--max-time"}, "option '--max-time' requires an argument"},
      {{"--max-time", "soon", "http://a.test/"}, "invalid number of seconds for --max-time: 'soon'"},
      {{"--connect-timeout=-1"}, "invalid number of seconds for --connect-timeout: '-1'"},
      {{"http://a.test/", "http://b.test/"}, "extra operand 'http://b.test/'"},
  };
  for (const Case& c : cases) {
    // Nothing is read, asked or downloaded.
    ProcessResult r = runWith(c.args, "http://never.read/\n");
    EXPECT_EQ(r.exitCode, 2) << c.error;
    EXPECT_EQ(r.out, "") << c.error;
    EXPECT_EQ(r.err, usageErrorText(c.error));
  }
}

TEST(CommandLineRun, AUrlOperandPrintsWhatTheTypedUrlPrints) {
  const std::string page = "<body><div><a href=\"/x\">operand</a></div></body>";
  struct Case {
    const char* what;
    std::string status;                      // of the reply
    std::vector<std::string> before, after;  // arguments around the URL
  };
  const Case cases[] = {
      {"alone", "200 OK", {}, {}},
      {"after options", "200 OK", {"-s", "--max-time", "30"}, {}},
      {"before options", "200 OK", {}, {"--connect-timeout=30", "--max-time=0"}},
      {"after --", "200 OK", {"--"}, {}},
      {"a failure", "404 Not Found", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto serve = [&] {
      return std::vector<Step>{readHead(), sendBytes(reply(c.status, "", page)), closeConnection()};
    };
    ScriptedServer typedServer(serve());
    std::string typedUrl = origin(typedServer) + "/page";
    ProcessResult typed = runScrap(typedUrl + "\n");
    ScriptedServer server(serve());
    // Both servers listen on 127.0.0.1; only the port differs, so the same
    // URL text is used by giving the operand run its own server's URL and
    // comparing with the typed run's output with the port swapped in.
    std::string url = origin(server) + "/page";
    std::vector<std::string> args = c.before;
    args.push_back(url);
    args.insert(args.end(), c.after.begin(), c.after.end());
    // Standard input holds another URL, which must not be read.
    ProcessResult operand = runWith(args, "http://127.0.0.1:1/typed\n");
    auto withUrl = [&](std::string text) {
      for (size_t at; (at = text.find(typedUrl)) != std::string::npos;)
        text.replace(at, typedUrl.size(), url);
      return text;
    };
    EXPECT_EQ(operand.exitCode, typed.exitCode);
    expectSameBytes(operand.out, withUrl(typed.out));
    EXPECT_EQ(operand.err, typed.err);
    EXPECT_EQ(server.requests(0), std::vector<std::string>{getHead("/page", hostOf(server))});
  }
}

TEST(CommandLineRun, WithAUrlOperandAnEmptyInputIsNoFailure) {
  ScriptedServer server({readHead(), sendBytes(reply("200 OK")), closeConnection()});
  std::string url = origin(server) + "/";
  expectRun(runWith({url}, ""), url, "");
}

}  // namespace
}  // namespace scrap::test
