// The tokenizer against the html5lib tokenizer suite, read from disk at test
// time: every case in every initial state it names, fed whole, split at
// every position, and one byte at a time. The file of XML-coercion cases is
// checked on tokens coerced as an XML infoset holds them.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "html5/token_log.hpp"
#include "html5/tokenizer.hpp"
#include "runtime/utf8.hpp"
#include "support/json.hpp"

namespace scrap::test {
namespace {

namespace fs = std::filesystem;

// The suite sits in shared/html5lib-tests beside the checkout (or beside a
// folder of worktrees holding it).
fs::path suiteDir() {
  // The search climbs from the checkout's parent, so the nearest shared folder wins over one
  // higher up.
  for (fs::path dir = fs::path(SCRAP_SOURCE_DIR).parent_path(); !dir.empty(); dir = dir.parent_path()) {
    fs::path candidate = dir / "shared" / "html5lib-tests" / "tokenizer";
    if (fs::is_directory(candidate)) return candidate;
    // The parent of a root path is the root itself, so the test for an empty path alone would
    // never end the loop.
    if (dir == dir.root_path()) break;
  }
  // An empty path means not found; the test turns it into a skip.
  return {};
}

// The text of a doubly escaped case: each \uHHHH becomes its code point (a
// surrogate pair one code point, a lone surrogate its three-byte form).
std::string unescape(const std::string& text) {
  std::string out;
  // Gives the code unit of the escape at i, or -1 where there is none. The length check comes
  // first, so it may be asked about an offset at the very end of the text.
  auto hexAt = [&](size_t i) -> long {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    return std::stol(text.substr(i + 2, 4), nullptr, 16);
  };
  for (size_t i = 0; i < text.size();) {
    long c = hexAt(i);
    if (c < 0) {
      // Bytes outside an escape are copied one at a time, which carries UTF-8 already in the text
      // through unchanged.
      out.push_back(text[i++]);
      continue;
    }
    i += 6;
    // The next escape is only looked at here. Unless it completes a pair, i stays on it and the
    // next round reads it on its own.
    long low = hexAt(i);
    if (c >= 0xD800 && c <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
      // For D83D DE00: 0x3D shifted left by ten is 0xF400, the low half adds 0x200, and with
      // 0x10000 the sum is 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 6;
    }
    utf8::append(out, static_cast<uint32_t>(c));
  }
  return out;
}

// The expected tokens of a case, as the lines TokenLog writes.
std::vector<std::string> expectedLines(const JsonValue& output, bool doubleEscaped) {
  auto text = [&](const JsonValue& value) {
    return doubleEscaped ? unescape(value.string()) : value.string();
  };
  std::vector<std::string> lines;
  // True while the last line is an open text run. Neighbouring Character tokens then share one
  // line, as they do in TokenLog: "a" and "b" give "Character ab".
  bool inText = false;
  for (const JsonValue& token : output.array()) {
    const auto& parts = token.array();
    const std::string& kind = parts[0].string();
    if (kind == "Character") {
      if (!inText) lines.push_back("Character ");
      lines.back() += text(parts[1]);
      inText = true;
      continue;
    }
    inText = false;
    if (kind == "StartTag") {
      std::string line = "StartTag " + text(parts[1]);
      // Attributes are written in the order members() yields them, and the comparison is of whole
      // strings, so that order has to match the tokenizer's.
      for (const auto& [name, value] : parts[2].members())
        line += " [" + (doubleEscaped ? unescape(name) : name) + "=" + text(value) + "]";
      // The fourth element is read only if the token has one; a shorter start tag counts as not
      // self-closing.
      if (parts.size() > 3 && parts[3].boolean()) line += " /";
      lines.push_back(line);
    } else if (kind == "EndTag") {
      lines.push_back("EndTag " + text(parts[1]));
    } else if (kind == "Comment") {
      lines.push_back("Comment " + text(parts[1]));
    } else if (kind == "DOCTYPE") {
      // A null becomes an empty string here, while the flag passed beside it keeps a missing
      // identifier apart from an empty one: null against "" in the line.
      auto optional = [&](const JsonValue& value) { return value.isNull() ? std::string() : text(value); };
      lines.push_back(TokenLog::doctypeLine(!parts[1].isNull(), optional(parts[1]), !parts[2].isNull(),
                                            optional(parts[2]), !parts[3].isNull(), optional(parts[3]),
                                            parts[4].boolean()));
    } else {
      // Adds no line, so the case also fails on comparison, but the loop goes on to the remaining
      // tokens.
      ADD_FAILURE() << "unknown token kind " << kind;
    }
  }
  return lines;
}

html5::State stateNamed(const std::string& name) {
  static const std::map<std::string, html5::State> states = {
      {"Data state", html5::State::data},
      {"PLAINTEXT state", html5::State::plaintext},
      {"RCDATA state", html5::State::rcdata},
      {"RAWTEXT state", html5::State::rawtext},
      {"Script data state", html5::State::scriptData},
      {"CDATA section state", html5::State::cdataSection},
  };
  // A state name outside the table throws instead of falling back to some default state.
  return states.at(name);
}

// How the tokenizer is set up before the first byte; an empty lastStartTag means none is set.
struct Reading {
  html5::State state;
  std::string lastStartTag;
};

// The tokens of `input` fed in the pieces that `cuts` (ascending offsets) make.
std::vector<std::string> tokenize(const std::string& input, const Reading& reading,
                                  const std::vector<size_t>& cuts) {
  TokenLog log;
  html5::Tokenizer tokenizer(log);
  // Both settings must precede the first feed. A case starting in RCDATA has no start tag of its
  // own, and an end tag closes such text only if it matches the last start tag.
  tokenizer.setState(reading.state);
  if (!reading.lastStartTag.empty()) tokenizer.setLastStartTag(reading.lastStartTag);
  size_t from = 0;
  for (size_t cut : cuts) {
    // Offsets must ascend and stay within the input, or the unsigned difference wraps. "abcd" with
    // cuts 1 and 3 is fed as "a", "bc", "d".
    tokenizer.feed(std::string_view(input).substr(from, cut - from));
    from = cut;
  }
  // Feeds what follows the last cut, which is the whole input when there are no cuts.
  tokenizer.feed(std::string_view(input).substr(from));
  tokenizer.finish();
  // A missing or repeated end of file becomes an extra line, so the callers' plain comparison
  // catches it.
  if (log.endOfFileCount != 1) log.lines.push_back("endOfFile count " + std::to_string(log.endOfFileCount));
  return log.lines;
}

// The tokens as an XML infoset can hold them: form feeds in text become
// spaces, characters XML forbids become U+FFFD, and a comment gets a space
// between adjacent hyphens and after a final one.
std::string coercedText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // The lead byte alone decides the length, so the text is taken to be UTF-8, including the
    // three-byte form of lone surrogates.
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    uint32_t c = lead < 0x80 ? lead : lead < 0xE0 ? lead & 0x1F : lead < 0xF0 ? lead & 0x0F : lead & 0x07;
    for (size_t k = 1; k < length && i + k < text.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    // Must be tested before the control range below, which also covers form feed and would turn it
    // into U+FFFD.
    if (c == '\f') {
      out.push_back(' ');
    } else if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0xD800 && c <= 0xDFFF) ||
               c == 0xFFFE || c == 0xFFFF) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

// Applied to the tokenizer's output only; the expected lines of these cases are compared as the
// file gives them.
std::vector<std::string> coercedToInfoset(std::vector<std::string> lines) {
  const std::string kComment = "Comment ";
  for (std::string& line : lines) {
    if (line.compare(0, kComment.size(), kComment) != 0) {
      // The whole line can go through, since the token kind in front is plain ASCII and comes out
      // unchanged.
      line = coercedText(line);
      continue;
    }
    std::string data = coercedText(std::string_view(line).substr(kComment.size()));
    std::string spaced;
    for (size_t i = 0; i < data.size(); ++i) {
      spaced.push_back(data[i]);
      // Looks at the original data, not at what was already spaced: "a--b-" becomes "a- -b- ".
      if (data[i] == '-' && (i + 1 == data.size() || data[i + 1] == '-')) spaced.push_back(' ');
    }
    line = kComment + spaced;
  }
  return lines;
}

// One indented line per token, so a failed comparison shows where the two readings part.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines)
    out += "  " + line + "\n";
  return out;
}

TEST(Html5libTokenizer, EveryCaseInEveryStateWholeAndSplit) {
  const fs::path kSuiteDir = suiteDir();
  if (kSuiteDir.empty())
    GTEST_SKIP() << "no shared/html5lib-tests/tokenizer beside "
                 << fs::path(SCRAP_SOURCE_DIR).parent_path().string();
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kSuiteDir))
    if (entry.path().extension() == ".test") files.push_back(entry.path());
  // Directory order is unspecified; sorting keeps runs and their failures in a stable order.
  std::sort(files.begin(), files.end());
  // Without this, a folder holding no .test files would pass with nothing checked.
  ASSERT_FALSE(files.empty());

  int runs = 0, passed = 0, cases = 0;
  for (const fs::path& file : files) {
    std::optional<std::string> text = readTextFile(file.string());
    ASSERT_TRUE(text) << file;
    JsonValue doc = parseJson(*text);
    const JsonValue* tests = doc.find("tests");
    // A file without a "tests" list is taken to be the coercion file. The pointer reaches into
    // doc, which outlives the loop over it.
    const bool coerce = tests == nullptr;
    if (coerce) tests = &doc["xmlViolationTests"];
    auto read = [&](const std::string& input, const Reading& reading, const std::vector<size_t>& cuts) {
      std::vector<std::string> lines = tokenize(input, reading, cuts);
      return coerce ? coercedToInfoset(std::move(lines)) : lines;
    };
    for (const JsonValue& test : tests->array()) {
      ++cases;
      const bool doubleEscaped = test.find("doubleEscaped") && test["doubleEscaped"].boolean();
      const std::string input = doubleEscaped ? unescape(test["input"].string()) : test["input"].string();
      const std::vector<std::string> expected = expectedLines(test["output"], doubleEscaped);
      // A case that names no states runs once, in the data state.
      std::vector<std::string> stateNames = {"Data state"};
      if (const JsonValue* states = test.find("initialStates")) {
        stateNames.clear();
        for (const JsonValue& name : states->array())
          stateNames.push_back(name.string());
      }
      // The last start tag is the same for each state of the case; only the state changes in the
      // loop.
      Reading reading{html5::State::data, test.find("lastStartTag") ? test["lastStartTag"].string() : ""};
      for (const std::string& stateName : stateNames) {
        reading.state = stateNamed(stateName);
        ++runs;
        std::string where =
            file.filename().string() + ": " + test["description"].string() + " (" + stateName + ")";
        std::vector<std::string> whole = read(input, reading, {});
        bool ok = whole == expected;
        EXPECT_EQ(joined(whole), joined(expected)) << where << "\ninput: " << input;
        // Split once at every offset, then fed byte by byte.
        std::vector<size_t> everyByte;
        // Cuts run from 1 to size - 1, so neither piece is empty, and they may fall inside a
        // multi-byte character. For "abc" they are 1 and 2, and everyByte then feeds "a", "b",
        // "c".
        for (size_t cut = 1; cut < input.size(); ++cut) {
          everyByte.push_back(cut);
          std::vector<std::string> split = read(input, reading, {cut});
          if (split != expected) {
            ok = false;
            ADD_FAILURE() << where << " split at " << cut << "\ngot:\n" << joined(split);
            // One failing split is enough; later offsets would mostly repeat the same report.
            break;
          }
        }
        std::vector<std::string> bytes = read(input, reading, everyByte);
        if (bytes != expected) {
          ok = false;
          ADD_FAILURE() << where << " fed byte by byte\ngot:\n" << joined(bytes);
        }
        // Counts a run once, and only if the whole, split and bytewise readings all matched.
        passed += ok;
      }
    }
  }
  std::cout << "html5lib tokenizer: " << passed << " of " << runs << " runs passed (" << cases << " cases in "
            << files.size() << " files)\n";
}

}  // namespace
}  // namespace scrap::test
