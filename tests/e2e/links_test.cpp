// The links mode of the real binary against nginx and over TLS: links as
// absolute URLs and as JSON records, the URL read from standard input with
// nothing else on standard output, redirects giving the base, the charset
// of the response, failures as in the report mode, usage errors, pages that
// are no HTML or push the limits, and the worked examples of the manual page
// run as they are printed there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/nginx.hpp"
#include "support/process.hpp"
#include "support/sandbox.hpp"
#include "support/test_ca.hpp"

namespace scrap::test {
namespace {

const std::string kIndex =
    "<!doctype html><title>t</title>\n"
    "<p><a href=\"intro.html\">Intro <b>page</b></a>\n"
    "<a href=\"/top\">top</a> <a href=\"?q=1&amp;r=2\">query</a>\n"
    "<map><area href=\"https://example.org/\" alt=\"Elsewhere\"></map>\n"
    "<template><a href=\"hidden\">no</a></template>\n"
    "<a href=\"intro.html\">again</a> <a href=\"http://[bad\">bad</a>\n";

class Links : public TestCaSuite {
 protected:
  void SetUp() override {
    site_.write("dir/index.html", kIndex);
    // 0xE9 is é in the charset the response names, not UTF-8; the query is
    // written in that charset, the path in UTF-8.
    site_.write("latin1.html", "<a href=\"caf\xE9?q=\xE9\">caf\xE9</a>");
    site_.write("empty.html", "<p>no links at all</p>");
    serverConfig_ = "    absolute_redirect off;\n" + redirectLocation("/old", 302, "/dir/") +
                    "    location = /latin1.html { charset iso-8859-1; }\n";
  }

  Nginx start(NginxOptions extra = {}) {
    extra.root = site_.path();
    extra.serverConfig = serverConfig_;
    return Nginx(extra);
  }

  static std::string origin(const Nginx& nginx, const std::string& scheme = "http") {
    return scheme + "://" + nginx.host() + ":" + std::to_string(nginx.port());
  }

  static ProcessResult scrap(const std::vector<std::string>& args, std::string_view input = {}) {
    std::vector<std::string> argv{scrapBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, input, 30000);
  }

  static void expectLines(const ProcessResult& r, const std::string& lines) {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, lines);
    EXPECT_EQ(r.err, "");
  }

  TempDir site_;
  std::string serverConfig_;
};

TEST_F(Links, EachLinkAbsoluteInPageOrderWhateverTheOptions) {
  Nginx nginx = start();
  const std::string o = origin(nginx);
  const std::string all = o + "/dir/intro.html\n" + o + "/top\n" + o +
                          "/dir/?q=1&r=2\nhttps://example.org/\n" + o + "/dir/intro.html\nhttp://[bad\n";
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out;
  };
  const Case cases[] = {
      {{"--links", o + "/dir/"}, "", all},
      // Standard input gives the URL: no prompt, no echo.
      {{"--links"}, o + "/dir/\n", all},
      // A redirect's target is the base.
      {{"-s", "--links", o + "/old"}, "", all},
      {{"--links", "--unique", o + "/dir/"},
       "",
       o + "/dir/intro.html\n" + o + "/top\n" + o + "/dir/?q=1&r=2\nhttps://example.org/\nhttp://[bad\n"},
      {{"--links", "--same-host", o + "/dir/"},
       "",
       o + "/dir/intro.html\n" + o + "/top\n" + o + "/dir/?q=1&r=2\n" + o + "/dir/intro.html\n"},
      {{"--json", "--unique", "--same-host", o + "/old"},
       "",
       "{\"url\":\"" + o +
           "/dir/intro.html\",\"href\":\"intro.html\",\"text\":\"Intro page\",\"tag\":\"a\",\"page\":\"" + o +
           "/dir/\"}\n" + "{\"url\":\"" + o +
           "/top\",\"href\":\"/top\",\"text\":\"top\",\"tag\":\"a\",\"page\":\"" + o + "/dir/\"}\n" +
           "{\"url\":\"" + o +
           "/dir/?q=1&r=2\",\"href\":\"?q=1&r=2\",\"text\":\"query\",\"tag\":\"a\",\"page\":\"" + o +
           "/dir/\"}\n"},
      {{"--json", o + "/latin1.html"},
       "",
       "{\"url\":\"" + o +
           "/caf%C3%A9?q=%E9\",\"href\":\"caf\xC3\xA9?q=\xC3\xA9\",\"text\":\"caf\xC3\xA9\",\"tag\":\"a\","
           "\"page\":\"" +
           o + "/latin1.html\"}\n"},
      // No link is no failure.
      {{"--links", o + "/empty.html"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    expectLines(scrap(c.args, c.input), c.out);
  }
}

TEST_F(Links, FailuresAreReportedAsInTheReportMode) {
  Nginx nginx = start();
  ProcessResult missing = scrap({"--links", origin(nginx) + "/missing.html"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_TRUE(missing.err.ends_with("\nError: unhandled exception: 404 Not Found [HttpRequestError]\n"))
      << missing.err;
  ProcessResult noInput = scrap({"--links"});
  EXPECT_EQ(noInput.exitCode, 1);
  EXPECT_EQ(noInput.out, "");
  EXPECT_TRUE(noInput.err.ends_with("Error: unhandled exception: EOF reached [EOFError]\n")) << noInput.err;
  ProcessResult usage = scrap({"--same-host", origin(nginx) + "/dir/"});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_EQ(usage.out, "");
  EXPECT_TRUE(usage.err.starts_with("scrap: option '--same-host' needs --links or --json\n")) << usage.err;
}

TEST_F(Links, OverTls) {
  Nginx nginx = start({.certificateFile = ca().localhost.cert, .keyFile = ca().localhost.key});
  const std::string o = origin(nginx, "https");
  expectLines(
      scrap({"--links", "--unique", "--cacert", ca().bundle, o + "/dir/"}),
      o + "/dir/intro.html\n" + o + "/top\n" + o + "/dir/?q=1&r=2\nhttps://example.org/\nhttp://[bad\n");
}

// Pages that are no HTML or that push the reader's limits list what their
// bytes give, and never fail for it: the links mode keeps no tree, so it has
// no depth limit either.
TEST_F(Links, BadInputListsWhatItsBytesGive) {
  constexpr size_t kHuge = 100'000'000;
  const std::string huge(kHuge, 'y');
  site_.write("long_href.html", "<a href=\"/x" + huge + "\">t</a><a href=/after>");
  site_.write("long_name.html", "<a" + huge + " href=/x><a " + huge + "=1 href=/y><a href=/after>");
  std::string nested;
  for (int i = 0; i < 10000; ++i)
    nested += "<a href=/n><div>";
  site_.write("nested.html", nested);
  // Bytes that are no UTF-8 are read as U+FFFD, which a URL percent-encodes.
  site_.write("invalid.html", "<a href=\"/p\xFF\xC3\">x</a><a href=\"http://[\xFE\">y</a>");
  std::string noise = "\x89PNG\r\n\x1A\n";
  uint32_t state = 7;
  for (int i = 0; i < 100000; ++i) {
    state = state * 1103515245 + 12345;
    noise += static_cast<char>(state >> 16);
  }
  site_.write("image.png", noise + "<a href=/in-the-image>");
  Nginx nginx = start();
  const std::string o = origin(nginx);

  ProcessResult longHref = scrap({"--links", o + "/long_href.html"});
  EXPECT_EQ(longHref.exitCode, 0) << longHref.err;
  EXPECT_TRUE(longHref.out == o + "/x" + huge + "\n" + o + "/after\n") << longHref.out.size() << " bytes";
  expectLines(scrap({"--links", o + "/long_name.html"}), o + "/y\n" + o + "/after\n");

  ProcessResult deep = scrap({"--links", "--unique", o + "/nested.html"});
  expectLines(deep, o + "/n\n");

  expectLines(scrap({"--links", o + "/invalid.html"}), o + "/p%EF%BF%BD%EF%BF%BD\nhttp://[\xEF\xBF\xBD\n");

  ProcessResult image = scrap({"--links", o + "/image.png"});
  EXPECT_EQ(image.exitCode, 0) << image.err;
  EXPECT_EQ(image.err, "");
  EXPECT_TRUE(image.out.ends_with(o + "/in-the-image\n")) << image.out.substr(0, 2000);
}

// Host names outside ASCII need libidn2, opened when the first one is
// parsed: without it the run fails with what is missing, after the links
// before that one.
TEST_F(Links, ANonAsciiHostWithoutLibidn2FailsClearly) {
  if (!canMakeMountNamespaces()) GTEST_SKIP() << "no private mount namespaces here (not root)";
  std::string empty = site_.write("empty.so", "");
  std::vector<BindMount> hidden;
  std::istringstream cache(runProcess({"ldconfig", "-p"}, "").out);
  for (std::string line; std::getline(cache, line);) {
    size_t arrow = line.find(" => ");
    if (line.find("libidn2.so") == std::string::npos || arrow == std::string::npos) continue;
    std::error_code error;
    std::filesystem::path file = std::filesystem::canonical(line.substr(arrow + 4), error);
    if (!error) hidden.push_back({empty, file.string()});
  }
  site_.write("idn.html",
              "<a href=/first>1</a><a href=\"http://b\xC3\xBC"
              "cher.test/\">2</a><a href=/after>");
  Nginx nginx = start();
  std::vector<std::string> argv = privateMounts(hidden);
  argv.insert(argv.end(), {scrapBinary(), "--links", origin(nginx) + "/idn.html"});
  ProcessResult r = runProcess(argv, "", 30000);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, origin(nginx) + "/first\n");
  EXPECT_TRUE(
      r.err.ends_with("Error: unhandled exception: the host name is not ASCII and the IDNA library "
                      "(libidn2) cannot be loaded [LibraryError]\n"))
      << r.err;
}

// The .nf blocks of the manual page, with roff's escaped hyphens read back.
std::vector<std::string> manualBlocks() {
  std::ifstream page(std::string(SCRAP_SOURCE_DIR) + "/docs/scrap.1");
  std::vector<std::string> blocks;
  std::string block;
  bool inBlock = false;
  for (std::string line; std::getline(page, line);) {
    if (line == ".nf") {
      inBlock = true;
      block.clear();
    } else if (line == ".fi") {
      inBlock = false;
      blocks.push_back(block);
    } else if (inBlock) {
      for (size_t at; (at = line.find("\\-")) != std::string::npos;)
        line.replace(at, 2, "-");
      block += line + "\n";
    }
  }
  return blocks;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

TEST_F(Links, TheManualPageExamplesGiveTheOutputShown) {
  // The page of the examples, served at the address they name.
  const std::string shownOrigin = "http://localhost:8080";
  std::string page;
  std::vector<std::string> examples;
  for (const std::string& block : manualBlocks()) {
    if (block.starts_with("<base")) page = block;
    if (block.starts_with("$ scrap --links ") || block.starts_with("$ scrap --json "))
      examples.push_back(block);
  }
  ASSERT_FALSE(page.empty()) << "the example page in docs/scrap.1";
  ASSERT_EQ(examples.size(), 2u) << "the --links and --json examples in docs/scrap.1";
  site_.write("docs/index.html", page);
  Nginx nginx = start();
  for (const std::string& example : examples) {
    SCOPED_TRACE(example);
    std::string commandLine = example.substr(2, example.find('\n') - 2);
    std::vector<std::string> args;
    std::istringstream words(replaceAll(commandLine, shownOrigin, origin(nginx)));
    for (std::string word; words >> word;)
      args.push_back(word);
    ASSERT_EQ(args.front(), "scrap");
    args.erase(args.begin());
    std::string shown = example.substr(example.find('\n') + 1);
    expectLines(scrap(args), replaceAll(shown, shownOrigin, origin(nginx)));
  }
}

}  // namespace
}  // namespace scrap::test
