// The manual's worked example, read from docs/scrap.1 and run on the real
// binary: the page it shows gives exactly the report it shows.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/download_checks.hpp"
#include "support/process.hpp"
#include "support/scripted_server.hpp"

namespace scrap::test {
namespace {

// The text a roff line prints, for the few escapes the manual's examples use.
std::string unescapeRoff(std::string_view line) {
  std::string text;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      text += line[i];
      continue;
    }
    char next = line[++i];
    if (next == '-' || next == '.') {
      text += next;
    } else if (next == 'e' || next == '\\') {
      text += '\\';
    } else if (next == '&') {
      // zero-width: prints nothing
    } else if (line.substr(i, 3) == "(dq") {
      text += '"';
      i += 2;
    } else {
      ADD_FAILURE() << "escape the test does not know: " << line;
    }
  }
  return text;
}

struct Example {
  std::string page;
  std::string report;  // the lines shown, each ended by a line feed
};

// The example introduced by "A page holding": the page on the next line
// (".B page"), the report in the no-fill block that follows it.
Example workedExample(const std::string& manual) {
  std::istringstream in(manual);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  Example example;
  size_t i = 0;
  while (i < lines.size() && lines[i] != "A page holding")
    ++i;
  if (i + 1 >= lines.size() || !lines[i + 1].starts_with(".B ")) return example;
  example.page = unescapeRoff(std::string_view(lines[i + 1]).substr(3));
  while (i < lines.size() && lines[i] != ".nf")
    ++i;
  for (++i; i < lines.size() && lines[i] != ".fi"; ++i)
    example.report += unescapeRoff(lines[i]) + "\n";
  return example;
}

TEST(Manual, TheWorkedExampleGivesTheReportItShows) {
  std::ifstream file(std::string(SCRAP_SOURCE_DIR) + "/docs/scrap.1");
  ASSERT_TRUE(file) << "docs/scrap.1";
  std::stringstream manual;
  manual << file.rdbuf();
  Example example = workedExample(manual.str());
  ASSERT_FALSE(example.page.empty());
  ASSERT_FALSE(example.report.empty());

  ScriptedServer server({readHead(), sendBytes(reply("200 OK", "", example.page)), closeConnection()});
  std::string url = origin(server) + "/";
  ProcessResult r = runProcess({scrapBinary(), url}, "");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // After the prompt, the echo line and the list of searches.
  ASSERT_TRUE(r.out.starts_with(prompt(url))) << r.out;
  std::string rest = r.out.substr(prompt(url).size());
  ASSERT_TRUE(rest.starts_with("(desc: @[")) << rest;
  EXPECT_EQ(rest.substr(rest.find('\n') + 1), example.report);
  server.finish();
}

}  // namespace
}  // namespace scrap::test
