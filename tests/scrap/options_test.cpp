// The command-line parser: every option in each of its spellings, the
// getopt_long conventions (values after "=" or as the next argument,
// prefixes, bundling, options after the operand, "--"), every usage error,
// the number of seconds, and the help text against the manual page.
#include "options.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace scrap {
namespace {

using Action = CommandLine::Action;

CommandLine parse(const std::vector<std::string_view>& args) {
  return parseCommandLine(std::span<const std::string_view>(args));
}

// What a parse came to, as one comparable text.
std::string summary(const CommandLine& line) {
  switch (line.action) {
    case Action::help:
      return "help";
    case Action::version:
      return "version";
    case Action::usageError:
      return "error: " + line.error;
    case Action::run:
      break;
  }
  const Options& o = line.options;
  std::string text = "run";
  if (o.url) text += " url=" + *o.url;
  if (o.maxTime) text += " max-time=" + o.maxTime->text + "/" + std::to_string(o.maxTime->ms) + "ms";
  if (o.connectTimeout)
    text += " connect-timeout=" + o.connectTimeout->text + "/" + std::to_string(o.connectTimeout->ms) + "ms";
  if (o.caFile) text += " cacert=" + *o.caFile;
  if (o.silent) text += " silent";
  if (o.lineBuffered) text += " line-buffered";
  if (o.compressed) text += " compressed";
  return text;
}

TEST(CommandLine, EveryOptionAndOperandInEachSpelling) {
  struct Case {
    std::vector<std::string_view> args;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "run"},
      {{"http://a.test/"}, "run url=http://a.test/"},
      {{""}, "run url="},  // an empty operand is a URL too, as an empty line is
      {{"-"}, "run url=-"},
      {{"-h"}, "help"},
      {{"--help"}, "help"},
      {{"-V"}, "version"},
      {{"--version"}, "version"},
      {{"-s", "u"}, "run url=u silent"},
      {{"--silent", "u"}, "run url=u silent"},
      {{"--line-buffered", "u"}, "run url=u line-buffered"},
      {{"u", "--line", "-s"}, "run url=u silent line-buffered"},
      {{"--max-time", "2.5", "u"}, "run url=u max-time=2.5/2500ms"},
      {{"--max-time=2.5", "u"}, "run url=u max-time=2.5/2500ms"},
      {{"--connect-timeout", "1", "u"}, "run url=u connect-timeout=1/1000ms"},
      {{"--connect-timeout=.25", "u"}, "run url=u connect-timeout=.25/250ms"},
      {{"--cacert", "ca.pem", "u"}, "run url=u cacert=ca.pem"},
      {{"--cacert=ca.pem", "u"}, "run url=u cacert=ca.pem"},
      {{"--compressed", "u"}, "run url=u compressed"},
      {{"u", "--com"}, "run url=u compressed"},
      {{"--compressed=yes", "u"}, "error: option '--compressed' doesn't allow an argument"},
      {{"--cacert=", "u"}, "run url=u cacert="},  // an empty name, refused when the file is opened
      {{"--cacert", "-weird.pem"}, "run cacert=-weird.pem"},  // a value may start with "-"
      // Prefixes of long options, as long as they name one.
      {{"--max=3", "--conn", "4", "--ca", "c", "--si", "--h"}, "help"},
      {{"--max=3", "--conn", "4", "--ca", "c", "--si", "u"},
       "run url=u max-time=3/3000ms connect-timeout=4/4000ms cacert=c silent"},
      {{"--vers"}, "version"},
      // Options after the operand, and the last of a repeated option.
      {{"u", "-s", "--max-time", "1", "--max-time", "2"}, "run url=u max-time=2/2000ms silent"},
      // "--" ends the options: what follows is an operand.
      {{"--", "-h"}, "run url=-h"},
      {{"-s", "--", "--max-time"}, "run url=--max-time silent"},
      {{"--", "u", "--"}, "error: extra operand '--'"},
      // Bundled short options; the first -h or -V ends the parse.
      {{"-sV"}, "version"},
      {{"-Vh"}, "version"},
      {{"-hV"}, "help"},
      {{"--help", "--bogus"}, "help"},
      {{"--help", "a", "b"}, "help"},
      {{"-ss", "u"}, "run url=u silent"},
      // 0 is a valid number (no limit).
      {{"--max-time", "0", "--connect-timeout=0.000"}, "run max-time=0/0ms connect-timeout=0.000/0ms"},
  };
  for (const Case& c : cases) {
    std::string args;
    for (std::string_view a : c.args)
      args += " [" + std::string(a) + "]";
    EXPECT_EQ(summary(parse(c.args)), c.expected) << "args:" << args;
  }
}

TEST(CommandLine, UsageErrorsSayWhatIsWrongAsGetoptDoes) {
  struct Case {
    std::vector<std::string_view> args;
    std::string error;
  };
  const Case cases[] = {
      {{"a", "b"}, "extra operand 'b'"},
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"--bogus=1"}, "unrecognized option '--bogus=1'"},
      {{"--max-timeout=1"}, "unrecognized option '--max-timeout=1'"},
      {{"-x"}, "invalid option -- 'x'"},
      {{"-sx"}, "invalid option -- 'x'"},
      {{"-s5"}, "invalid option -- '5'"},
      {{"--c"}, "option '--c' is ambiguous; possibilities: '--connect-timeout' '--cacert' '--compressed'"},
      {{"--co"}, "option '--co' is ambiguous; possibilities: '--connect-timeout' '--compressed'"},
      {{"--max-time"}, "option '--max-time' requires an argument"},
      {{"u", "--cacert"}, "option '--cacert' requires an argument"},
      {{"--conn"}, "option '--connect-timeout' requires an argument"},
      {{"--silent=yes"}, "option '--silent' doesn't allow an argument"},
      {{"--help=1"}, "option '--help' doesn't allow an argument"},
      // The first error ends the parse, even before a later --help.
      {{"--bogus", "--help"}, "unrecognized option '--bogus'"},
      // Seconds that are no non-negative number.
      {{"--max-time", "abc"}, "invalid number of seconds for --max-time: 'abc'"},
      {{"--max-time", "-1"}, "invalid number of seconds for --max-time: '-1'"},
      {{"--max-time="}, "invalid number of seconds for --max-time: ''"},
      {{"--max-time", "--"}, "invalid number of seconds for --max-time: '--'"},
      {{"--connect-timeout", "1e3"}, "invalid number of seconds for --connect-timeout: '1e3'"},
      {{"--connect-timeout", " 1"}, "invalid number of seconds for --connect-timeout: ' 1'"},
  };
  for (const Case& c : cases) {
    CommandLine line = parse(c.args);
    EXPECT_EQ(line.action, Action::usageError) << c.error;
    EXPECT_EQ(line.error, c.error);
  }
  EXPECT_EQ(
      usageErrorText("extra operand 'b'"),
      "scrap: extra operand 'b'\nUsage: scrap [OPTIONS] [URL]\nTry 'scrap --help' for more information.\n");
}

TEST(CommandLine, SecondsAreDecimalNumbersRoundedUpToMilliseconds) {
  struct Case {
    std::string_view text;
    std::optional<int64_t> ms;
  };
  const Case cases[] = {
      {"0", 0},
      {"00", 0},
      {"0.0", 0},
      {"1", 1000},
      {"10.", 10000},
      {".5", 500},
      {"2.5", 2500},
      {"0.001", 1},
      {"0.0001", 1},  // below a millisecond: rounded up, not down to "no limit"
      {"1.0001", 1001},
      {"1.00000", 1000},
      {"86400", 86400000},
      // Beyond 100 years: 100 years.
      {"99999999999999999999999", int64_t{3155760000} * 1000},
      {"", std::nullopt},
      {".", std::nullopt},
      {"1.2.3", std::nullopt},
      {"+1", std::nullopt},
      {"-0", std::nullopt},
      {"1e3", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"0x10", std::nullopt},
      {"1 ", std::nullopt},
      {"1,5", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parseSeconds(c.text), c.ms) << "'" << c.text << "'";
}

// `text` with every `from` replaced by `to`.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The names of one entry of an option list ("-s, --silent", "--cacert
// FILE"), each with its value's name: {"-s", "--silent"}, {"--cacert FILE"}.
// Runs of blanks count as one; blanks around the commas and at the ends go.
void addNames(std::set<std::string>& names, const std::string& entry) {
  std::stringstream parts(entry);
  for (std::string part; std::getline(parts, part, ',');) {
    std::stringstream words(part);
    std::string name;
    for (std::string word; words >> word;)
      name += (name.empty() ? "" : " ") + word;
    if (!name.empty()) names.insert(name);
  }
}

// The options of the manual page: the tag line after each ".TP" of its
// OPTIONS section, without the roff markup (a leading macro such as ".BI ",
// escaped minus signs, font changes and quotes).
std::set<std::string> manualOptions(const std::string& manual) {
  std::set<std::string> names;
  size_t from = manual.find(".SH OPTIONS\n");
  size_t to = manual.find("\n.SH ", from + 1);
  if (from == std::string::npos) return names;
  std::stringstream section(manual.substr(from, to - from));
  bool tag = false;
  for (std::string line; std::getline(section, line);) {
    if (tag) {
      std::string text = line;
      if (text.starts_with('.')) text = text.substr(std::min(text.find(' '), text.size()));
      text = replaceAll(text, "\\-", "-");
      for (std::string_view font : {"\\fB", "\\fI", "\\fR", "\\fP", "\""})
        text = replaceAll(text, font, "");
      addNames(names, text);
    }
    tag = line == ".TP";
  }
  return names;
}

// The options of --help: the names at the start of each line of its list,
// indented by two to six blanks and ended by two blanks before the
// description (or by the end of the line).
std::set<std::string> helpOptions(const std::string& help) {
  std::set<std::string> names;
  std::stringstream text(help.substr(help.find("\nOptions:\n")));
  for (std::string line; std::getline(text, line);) {
    size_t indent = line.find_first_not_of(' ');
    if (indent < 2 || indent > 6 || line[indent] != '-') continue;
    size_t end = line.find("  ", indent);
    addNames(names, line.substr(indent, end == std::string::npos ? std::string::npos : end - indent));
  }
  return names;
}

TEST(CommandLine, HelpAndManualPageListTheSameOptions) {
  std::ifstream page(std::string(SCRAP_SOURCE_DIR) + "/docs/scrap.1");
  ASSERT_TRUE(page) << "docs/scrap.1";
  std::stringstream text;
  text << page.rdbuf();
  std::set<std::string> fromHelp = helpOptions(helpText());
  EXPECT_EQ(manualOptions(text.str()), fromHelp);
  EXPECT_EQ(fromHelp, (std::set<std::string>{"-h", "--help", "-V", "--version", "-s", "--silent",
                                             "--max-time SECONDS", "--connect-timeout SECONDS",
                                             "--cacert FILE", "--line-buffered", "--compressed"}));
}

TEST(CommandLine, VersionIsTheProjectVersion) {
  EXPECT_EQ(versionText(), "scrap " SCRAP_VERSION "\n");
  // Three dotted numbers.
  std::stringstream version(versionText().substr(std::string_view("scrap ").size()));
  int major = -1, minor = -1, patch = -1;
  char dot1 = 0, dot2 = 0;
  version >> major >> dot1 >> minor >> dot2 >> patch;
  EXPECT_TRUE(version && dot1 == '.' && dot2 == '.' && major >= 0 && minor >= 0 && patch >= 0)
      << versionText();
}

}  // namespace
}  // namespace scrap
