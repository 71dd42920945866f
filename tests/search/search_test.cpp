#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "search/search.hpp"
#include "support/tree_fixtures.hpp"
#include "tree/node.hpp"
#include "tree/serialize.hpp"

namespace scrap {
namespace {

// The search's whole output, captured through a memory stream.
std::string report(const Entry& entry, XmlNode tree) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  getEntryFromHtml(entry, tree, out);
  fclose(out);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

std::string report(XmlNode tree) {
  return report(Entry{builtinDescriptors()}, tree);
}

const Entry kBuiltin{builtinDescriptors()};

std::string descriptorLine(size_t i) {
  return "descriptor " + std::to_string(i) + " content: " + toString(kBuiltin.desc[i]) + "\n";
}

using test::el;
using test::text;

TEST(Search, TheWorkedExample) {
  Document doc;
  XmlNode root =
      el(doc, "document", {el(doc, "div", {el(doc, "a", {{"href", "/x"}}, {text(doc, "a link")})})});
  EXPECT_EQ(
      report(root),
      "descriptor 0 content: (name: \"alink\", html_tag: \"a\", html_context_tag: \"div\", contains_string: "
      "\"\", attrs: \"href\")\n"
      "found key [href] in : <a href=\"/x\">a link</a>\n"
      "descriptor 1 content: (name: \"key_and_string_search\", html_tag: \"a\", html_context_tag: \"div\", "
      "contains_string: \"a\", attrs: \"href\")\n"
      "found key [href] in : <a href=\"/x\">a link</a>\n"
      " and string(innerText): a link\n"
      "PATTERN MATCH\n"
      "found string: <a href=\"/x\">a link</a>\n"
      "descriptor 2 content: (name: \"anotherlin\", html_tag: \"a\", html_context_tag: \"div\", "
      "contains_string: \"\", attrs: \"href\")\n"
      "found key [href] in : <a href=\"/x\">a link</a>\n"
      "descriptor 3 content: (name: \"anotherlin\", html_tag: \"sdfga\", html_context_tag: \"didfgv\", "
      "contains_string: \"\", attrs: \"hdsfgref\")\n");
}

TEST(Search, WhatEachBuiltinDescriptorWritesForOneCandidate) {
  struct Case {
    const char* what;
    std::function<XmlNode(Document&)> candidate;
    std::string d0, d1;  // lines after descriptor 0 (and 2), after descriptor 1
  } cases[] = {
      {"href without the letter a",
       [](Document& doc) {
         return el(doc, "a", {{"href", "h"}}, {text(doc, "link")});
       },
       "found key [href] in : <a href=\"h\">link</a>\n",
       "found key [href] in : <a href=\"h\">link</a>\n and string(innerText): link\n"
       "found string: <a href=\"h\">link</a>\n"},
      {"no attributes", [](Document& doc) { return el(doc, "a", {text(doc, "a link")}); }, "",
       "found string: <a>a link</a>\n"},
      {"HREF is another attribute",
       [](Document& doc) {
         return el(doc, "a", {{"HREF", "h"}}, {text(doc, "a link")});
       },
       "", "found string: <a HREF=\"h\">a link</a>\n"},
      {"inner text with line feeds, markup over lines",
       [](Document& doc) {
         return el(doc, "a", {{"href", "h"}}, {el(doc, "img", {{"src", "s"}})});
       },
       "found key [href] in : <a href=\"h\">\n  <img src=\"s\" />\n</a>\n",
       "found key [href] in : <a href=\"h\">\n  <img src=\"s\" />\n</a>\n and string(innerText): \n"
       "found string: <a href=\"h\">\n  <img src=\"s\" />\n</a>\n"},
      {"match inside nested text",
       [](Document& doc) {
         return el(doc, "a", {{"href", "h"}}, {text(doc, "x"), el(doc, "b", {text(doc, "\nab")})});
       },
       "found key [href] in : <a href=\"h\">x<b>\nab</b></a>\n",
       "found key [href] in : <a href=\"h\">x<b>\nab</b></a>\n and string(innerText): x\nab\nPATTERN MATCH\n"
       "found string: <a href=\"h\">x<b>\nab</b></a>\n"},
  };
  for (const Case& c : cases) {
    Document doc;
    XmlNode a = c.candidate(doc);
    XmlNode root = el(doc, "body", {el(doc, "div", {a})});
    EXPECT_EQ(report(root), descriptorLine(0) + c.d0 + descriptorLine(1) + c.d1 + descriptorLine(2) + c.d0 +
                                descriptorLine(3))
        << c.what;
  }
}

TEST(Search, NestedContextsReportACandidateOncePerContext) {
  Document doc;
  XmlNode root = el(doc, "body", {el(doc, "div", {el(doc, "div", {el(doc, "a", {{"href", "1"}})})})});
  std::string key = "found key [href] in : <a href=\"1\" />\n";
  Entry only0{{kBuiltin.desc[0]}};
  EXPECT_EQ(report(only0, root), descriptorLine(0) + key + key);
}

// Lines of elements shown again by the contexts around them are those of
// the element, also when a wrapper's elements pass what is kept between
// contexts: the later contexts serialize what is no longer held.
TEST(Search, NestedContextsRepeatEveryElementsLinesExactly) {
  for (int cards : {3, 4000}) {
    Document doc;
    std::vector<XmlNode> sections;
    std::vector<std::vector<XmlNode>> links;
    for (int i = 0; i < cards; ++i) {
      XmlNode a = el(doc, "a", {{"href", "/" + std::to_string(i)}, {"title", std::string(i % 97, 't')}},
                     {text(doc, "card & " + std::to_string(i))});
      XmlNode b = el(doc, "a", {{"name", "n"}}, {text(doc, "x")});
      links.push_back({a, b});
      sections.push_back(el(doc, "div", {el(doc, "div", {a}), b}));
    }
    XmlNode wrapper = el(doc, "div");
    for (XmlNode section : sections)
      wrapper.add(section);
    XmlNode root = el(doc, "body", {wrapper});
    std::string inner, outer, inner1, outer1;
    for (const auto& pair : links) {
      const std::string a = "found key [href] in : " + toString(pair[0]) + "\n";
      outer += a;
      inner += a + a;
      // The search for a string shows a's inner text and b's markup too.
      const std::string innerText = "card & " + std::to_string(&pair - links.data());
      const std::string a1 = a + " and string(innerText): " + innerText +
                             "\nPATTERN MATCH\nfound string: " + toString(pair[0]) + "\n";
      const std::string b1 = "found string: " + toString(pair[1]) + "\n";
      outer1 += a1 + b1;
      inner1 += a1 + b1 + a1;
    }
    Entry only0{{kBuiltin.desc[0]}};
    EXPECT_EQ(report(only0, root), descriptorLine(0) + outer + inner) << cards;
    Entry only1{{kBuiltin.desc[1]}};
    EXPECT_EQ(report(only1, root),
              "descriptor 0 content: " + toString(kBuiltin.desc[1]) + "\n" + outer1 + inner1)
        << cards;
  }
}

// An element whose markup is too long to hold is written out as it is made
// and made again for each later line: the lines are those of any element.
// Small elements before and after it share the buffers.
TEST(Search, AnElementOfManyMegabytesPrintsAsAnyOther) {
  Document doc;
  XmlNode big = el(doc, "a", {{"href", "x"}}, {text(doc, std::string(600 << 10, 'a'))});
  StringTable* attrs = big.attrs();
  for (int i = 0; i < 50000; ++i)
    attrs->put("k" + std::to_string(i), "");
  XmlNode small = el(doc, "a", {{"href", "s"}}, {text(doc, "aa")});
  XmlNode root = el(doc, "body", {el(doc, "div", {el(doc, "div", {big}), small})});
  const std::string bigMarkup = toString(big), smallMarkup = toString(small);
  ASSERT_GT(bigMarkup.size(), size_t{1} << 20);
  auto lines = [&](const std::string& markup, const std::string& inner) {
    return "found key [href] in : " + markup + "\n and string(innerText): " + inner +
           "\nPATTERN MATCH\nfound string: " + markup + "\n";
  };
  const std::string bigLines = lines(bigMarkup, std::string(600 << 10, 'a')),
                    smallLines = lines(smallMarkup, "aa");
  Entry only1{{kBuiltin.desc[1]}};
  EXPECT_EQ(report(only1, root),
            "descriptor 0 content: " + toString(kBuiltin.desc[1]) + "\n" + bigLines + smallLines + bigLines);
}

// A failed write of a line's first part is the failure of the line.
TEST(Search, AFullDiskFailsTheReportOfAHugeElement) {
  Document doc;
  XmlNode root = el(
      doc, "body", {el(doc, "div", {el(doc, "a", {{"href", "x"}}, {text(doc, std::string(1 << 20, 'a'))})})});
  FILE* out = fopen("/dev/full", "w");
  ASSERT_NE(out, nullptr);
  EXPECT_THROW(getEntryFromHtml(Entry{{kBuiltin.desc[0]}}, root, out), IOError);
  fclose(out);
}

TEST(Search, AnAInsideAnAIsItsOwnCandidateAfterTheOuterOne) {
  Document doc;
  XmlNode root =
      el(doc, "body", {el(doc, "div", {el(doc, "a", {{"href", "o"}}, {el(doc, "a", {{"href", "i"}})})})});
  Entry only0{{kBuiltin.desc[0]}};
  EXPECT_EQ(report(only0, root), descriptorLine(0) +
                                     "found key [href] in : <a href=\"o\">\n  <a href=\"i\" />\n</a>\n"
                                     "found key [href] in : <a href=\"i\" />\n");
}

TEST(Search, RootsThatHoldNoContextPrintOnlyTheDescriptorLines) {
  std::string descriptorsOnly = descriptorLine(0) + descriptorLine(1) + descriptorLine(2) + descriptorLine(3);
  Document doc;
  struct Case {
    const char* what;
    XmlNode root;
  } cases[] = {
      {"root div is not its own context", el(doc, "div", {el(doc, "a", {{"href", "h"}}, {text(doc, "a")})})},
      {"no div at all", el(doc, "html", {el(doc, "p", {el(doc, "a", {{"href", "h"}})})})},
      {"a text root", text(doc, "hello")},
      {"a comment root", doc.newComment("note")},
      {"a CDATA root", doc.newCData("x")},
      {"an absent root", XmlNode()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(report(c.root), descriptorsOnly) << c.what;
}

TEST(Search, EmptyAttributeOrStringSwitchTheirLinesOff) {
  Document doc;
  XmlNode root =
      el(doc, "body", {el(doc, "div", {el(doc, "a", {{"href", "h"}}, {text(doc, "xy")}), el(doc, "a")})});
  struct Case {
    Descriptor d;
    std::string lines;
  } cases[] = {
      {{"s", "a", "div", "x", ""}, "found string: <a href=\"h\">xy</a>\nfound string: <a />\n"},
      {{"n", "a", "div", "", ""}, ""},
      {{"k", "a", "div", "", "href"}, "found key [href] in : <a href=\"h\">xy</a>\n"},
      {{"z", "a", "div", "z", "href"},
       "found key [href] in : <a href=\"h\">xy</a>\n and string(innerText): xy\n"
       "found string: <a href=\"h\">xy</a>\nfound string: <a />\n"},
  };
  for (const Case& c : cases) {
    Entry entry{{c.d, c.d}};
    std::string head = "content: " + toString(c.d) + "\n";
    EXPECT_EQ(report(entry, root), "descriptor 0 " + head + c.lines + "descriptor 1 " + head + c.lines)
        << c.d.name;
  }
  EXPECT_EQ(report(Entry{}, root), "");
}

}  // namespace
}  // namespace scrap
