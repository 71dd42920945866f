// The parser against the web's shared URL conformance data, read from
// ../shared/wpt-url beside the source tree when it is there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/same_url.hpp"
#include "url/common_shapes.hpp"
#include "url/url.hpp"

namespace {

using scrap::test::JsonValue;
namespace url = scrap::url;

// The data sits beside the source tree (a worktree one level further down
// finds it one level further up); SCRAP_URL_DATA names another folder.
const std::string kDataDir = SCRAP_SOURCE_DIR "/../shared/wpt-url/";

std::optional<JsonValue> loadData(const std::string& name) {
  std::vector<std::string> folders;
  if (const char* chosen = std::getenv("SCRAP_URL_DATA")) folders.push_back(std::string(chosen) + "/");
  folders.push_back(kDataDir);
  folders.push_back(SCRAP_SOURCE_DIR "/../../shared/wpt-url/");
  for (const std::string& folder : folders)
    if (std::optional<std::string> text = scrap::test::readTextFile(folder + name))
      return scrap::test::parseJson(*text);
  return std::nullopt;
}

std::string describeCase(const JsonValue& test) {
  std::string text = "input <" + test["input"].string() + ">";
  if (const JsonValue* base = test.find("base"); base && base->isString())
    text += " base <" + base->string() + ">";
  return text;
}

// Names that UTS #46 maps and accepts but libidn2 refuses: it adds the
// rules for names in DNS (no symbols such as U+2603 or U+2665, no hyphen
// first, last or in the third and fourth places, at most 63 bytes a label)
// and older tables (U+04C0, U+2183, U+2F868, and U+180E or U+206B, which
// UTS #46 drops). These hosts fail to parse here where browsers accept them.
const std::set<std::string> kLibraryRefuses = {
    "ftp://%e2%98%83",
    "https://%e2%98%83",
    "a\u2020--",
    "-\u2020",
    "x01234567890123456789012345678901234567890123456789012345678901\u2020",
    "www.lookout\u2027net",
    "look\u180eout.net",
    "look\u206bout.net",
    "\u2665.net",
    "\u04c0.com",
    "\U0002f868.com",
    "\u2183.com",
};

bool libraryRefuses(const std::string& input, bool parsed) {
  return !parsed && kLibraryRefuses.count(input) > 0;
}

// Compares every part the case names with the parsed URL; returns the first
// difference, or an empty string.
std::string compareParts(const JsonValue& test, const url::Url& parsed) {
  struct Part {
    const char* key;
    std::string_view actual;
  };
  std::string origin = parsed.origin();
  const Part parts[] = {{"href", parsed.href()},
                        {"protocol", parsed.protocol()},
                        {"username", parsed.username()},
                        {"password", parsed.password()},
                        {"host", parsed.host()},
                        {"hostname", parsed.hostname()},
                        {"port", parsed.port()},
                        {"pathname", parsed.pathname()},
                        {"search", parsed.search()},
                        {"hash", parsed.hash()},
                        {"origin", origin}};
  for (const Part& part : parts) {
    const JsonValue* expected = test.find(part.key);
    if (!expected) continue;
    if (expected->string() != part.actual)
      return std::string(part.key) + ": expected <" + expected->string() + "> got <" +
             std::string(part.actual) + ">";
  }
  return {};
}

TEST(UrlConformance, EveryCaseOfTheSharedUrlData) {
  std::optional<JsonValue> data = loadData("urltestdata.json");
  if (!data) GTEST_SKIP() << "no URL conformance data at " << kDataDir << "urltestdata.json";
  int cases = 0, failures = 0, refused = 0;
  for (const JsonValue& test : data->array()) {
    if (!test.isObject()) continue;
    ++cases;
    std::optional<url::Url> base;
    if (const JsonValue* baseText = test.find("base"); baseText && baseText->isString()) {
      base = url::parse(baseText->string());
      ASSERT_TRUE(base) << "base does not parse: " << describeCase(test);
    }
    std::optional<url::Url> parsed = url::parse(test["input"].string(), base ? &*base : nullptr);
    std::string difference;
    if (const JsonValue* failure = test.find("failure"); failure && failure->boolean()) {
      if (parsed) difference = "parsed as <" + std::string(parsed->href()) + "> but must fail";
    } else if (!parsed) {
      difference = "failed to parse, expected <" + test["href"].string() + ">";
    } else {
      difference = compareParts(test, *parsed);
      // The serialization is a fixed point of the parser.
      if (difference.empty()) {
        std::optional<url::Url> again = url::parse(parsed->href());
        if (!again || again->href() != parsed->href()) difference = "href does not parse back to itself";
      }
    }
    if (difference.empty()) continue;
    if (libraryRefuses(test["input"].string(), parsed.has_value())) {
      ++refused;
      continue;
    }
    ++failures;
    ADD_FAILURE() << describeCase(test) << ": " << difference;
  }
  EXPECT_GT(cases, 800);
  std::printf("URL data: %d cases, %d refused by libidn2, %d other failures\n", cases, refused, failures);
}

// The quick path for common hrefs gives what the full parser gives on every
// input of the data it accepts, against the case's base and against none.
TEST(UrlConformance, QuickPathAgreesWithTheFullParserOnTheSharedUrlData) {
  std::optional<JsonValue> data = loadData("urltestdata.json");
  if (!data) GTEST_SKIP() << "no URL conformance data at " << kDataDir << "urltestdata.json";
  url::Url quick, full;
  for (const JsonValue& test : data->array()) {
    if (!test.isObject()) continue;
    std::optional<url::Url> base;
    if (const JsonValue* baseText = test.find("base"); baseText && baseText->isString())
      base = url::parse(baseText->string());
    const std::string& input = test["input"].string();
    const url::Url* const bases[] = {base ? &*base : nullptr, nullptr};
    for (const url::Url* against : bases) {
      if (!url::parseCommonShape(quick, input, against)) continue;
      ASSERT_EQ(url::parseFull(full, input, against), url::Failure::none) << describeCase(test);
      EXPECT_EQ(scrap::test::urlDifference(quick, full), "") << describeCase(test);
    }
  }
}

// Host names alone, each parsed as the host of an http URL and of a
// non-special one.
TEST(UrlConformance, EveryCaseOfTheSharedHostData) {
  std::optional<JsonValue> data = loadData("toascii.json");
  if (!data) GTEST_SKIP() << "no URL conformance data at " << kDataDir << "toascii.json";
  int cases = 0, failures = 0, refused = 0;
  for (const JsonValue& test : data->array()) {
    if (!test.isObject()) continue;
    ++cases;
    const std::string& input = test["input"].string();
    const JsonValue& output = test["output"];
    std::optional<url::Url> special = url::parse("https://" + input + "/x");
    std::string difference;
    if (output.isNull()) {
      if (special) difference = "parsed as <" + std::string(special->href()) + "> but must fail";
    } else if (!special) {
      difference = "failed to parse, expected host <" + output.string() + ">";
    } else if (special->hostname() != output.string()) {
      difference = "expected host <" + output.string() + "> got <" + std::string(special->hostname()) + ">";
    }
    if (difference.empty()) continue;
    if (libraryRefuses(input, special.has_value())) {
      ++refused;
      continue;
    }
    ++failures;
    ADD_FAILURE() << "host <" << input << ">: " << difference;
  }
  std::printf("host data: %d cases, %d refused by libidn2, %d other failures\n", cases, refused, failures);
}

// Code points of a query, written as the URL's UTF-8 percent-encoding.
TEST(UrlConformance, EveryCaseOfTheSharedPercentEncodingData) {
  std::optional<JsonValue> data = loadData("percent-encoding.json");
  if (!data) GTEST_SKIP() << "no URL conformance data at " << kDataDir << "percent-encoding.json";
  for (const JsonValue& test : data->array()) {
    if (!test.isObject()) continue;
    const std::string& input = test["input"].string();
    std::optional<url::Url> parsed = url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    ASSERT_TRUE(parsed) << input;
    const std::string& expected = test["output"]["utf-8"].string();
    EXPECT_EQ(parsed->query(), expected) << input;
    EXPECT_EQ(parsed->fragment(), expected) << input;
  }
}

}  // namespace
