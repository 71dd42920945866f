/*
 * Runs getEntryFromHtml over small hand-built trees and compares everything it writes with the
 * expected text, byte for byte. A test builds nodes through Trees, passes a root to report, which
 * collects the output in memory, and joins its expectation from descriptorLine headers and literal
 * result lines. The cases settle which elements count as contexts and candidates, in what order
 * they are reported, and which descriptor fields turn which lines on.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "scrap.hpp"
#include "tree/node.hpp"

namespace scrap {
namespace {

// The search's whole output, captured through a memory stream.
std::string report(const Entry& entry, XmlNode tree) {
  char* buffer = nullptr;
  size_t size = 0;
  // The stream allocates the buffer and keeps buffer and size current only on a flush or close, so
  // fclose must come before both are read. The memory then belongs to the caller, hence the free
  // after the copy.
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

// The header is built with the same toString the tests look to for its format, so a change of that
// format shows up only in TheWorkedExample, which spells the lines out. The index must be that of
// a built-in descriptor, 0 to 3.
std::string descriptorLine(size_t i) {
  return "descriptor " + std::to_string(i) + " content: " + toString(kBuiltin.desc[i]) + "\n";
}

// Builds small trees: el("div", {...}), with attributes put in the order given.
struct Trees {
  // Nodes and attribute tables are created through this document, so a Trees object is declared
  // before the nodes a test takes from it.
  Document doc;
  XmlNode el(std::string_view tag, std::initializer_list<XmlNode> children = {}) {
    XmlNode e = doc.newElement(tag);
    for (XmlNode c : children)
      e.add(c);
    return e;
  }
  XmlNode el(std::string_view tag,
             std::initializer_list<std::pair<std::string_view, std::string_view>> attributes,
             std::initializer_list<XmlNode> children = {}) {
    XmlNode e = el(tag, children);
    StringTable* t = doc.newStringTable();
    for (auto [k, v] : attributes)
      t->put(k, v);
    e.setAttrs(t);
    return e;
  }
  XmlNode text(std::string_view t) { return doc.newText(t); }
};

// Descriptor 1 also has the string "a", which "a link" contains, so it adds the inner text and
// PATTERN MATCH. The tags of descriptor 3 occur nowhere in the tree, which leaves its header
// alone.
TEST(Search, TheWorkedExample) {
  Trees t;
  XmlNode root = t.el("document", {t.el("div", {t.el("a", {{"href", "/x"}}, {t.text("a link")})})});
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
    std::function<XmlNode(Trees&)> candidate;
    std::string d0, d1;  // lines after descriptor 0 (and 2), after descriptor 1
  } cases[] = {
      {"href without the letter a",
       [](Trees& t) {
         // The "found string" line comes even though "link" has no "a"; only PATTERN MATCH depends
         // on the text containing it.
         return t.el("a", {{"href", "h"}}, {t.text("link")});
       },
       "found key [href] in : <a href=\"h\">link</a>\n",
       "found key [href] in : <a href=\"h\">link</a>\n and string(innerText): link\n"
       "found string: <a href=\"h\">link</a>\n"},
      {"no attributes", [](Trees& t) { return t.el("a", {t.text("a link")}); }, "",
       "found string: <a>a link</a>\n"},
      {"HREF is another attribute",
       [](Trees& t) {
         return t.el("a", {{"HREF", "h"}}, {t.text("a link")});
       },
       "", "found string: <a HREF=\"h\">a link</a>\n"},
      {"inner text with line feeds, markup over lines",
       [](Trees& t) {
         // An img holds no text, so the inner text line ends right after its colon and blank.
         return t.el("a", {{"href", "h"}}, {t.el("img", {{"src", "s"}})});
       },
       "found key [href] in : <a href=\"h\">\n  <img src=\"s\" />\n</a>\n",
       "found key [href] in : <a href=\"h\">\n  <img src=\"s\" />\n</a>\n and string(innerText): \n"
       "found string: <a href=\"h\">\n  <img src=\"s\" />\n</a>\n"},
      {"match inside nested text",
       [](Trees& t) {
         // Inner text joins the text of all depths: "x" and "\nab" give "x\nab", where the "a" is
         // found inside the b element.
         return t.el("a", {{"href", "h"}}, {t.text("x"), t.el("b", {t.text("\nab")})});
       },
       "found key [href] in : <a href=\"h\">x<b>\nab</b></a>\n",
       "found key [href] in : <a href=\"h\">x<b>\nab</b></a>\n and string(innerText): x\nab\nPATTERN MATCH\n"
       "found string: <a href=\"h\">x<b>\nab</b></a>\n"},
  };
  for (const Case& c : cases) {
    Trees t;
    XmlNode a = c.candidate(t);
    // The div sits below a body because a root is not searched as its own context.
    XmlNode root = t.el("body", {t.el("div", {a})});
    EXPECT_EQ(report(root), descriptorLine(0) + c.d0 + descriptorLine(1) + c.d1 + descriptorLine(2) + c.d0 +
                                descriptorLine(3))
        << c.what;
  }
}

// The one link lies below both divs, so each div reports it and the same line is expected twice.
TEST(Search, NestedContextsReportACandidateOncePerContext) {
  Trees t;
  XmlNode root = t.el("body", {t.el("div", {t.el("div", {t.el("a", {{"href", "1"}})})})});
  std::string key = "found key [href] in : <a href=\"1\" />\n";
  Entry only0{{kBuiltin.desc[0]}};
  EXPECT_EQ(report(only0, root), descriptorLine(0) + key + key);
}

// There is a single div here, so the two lines come from two candidates, the outer one first with
// the inner one inside its markup.
TEST(Search, AnAInsideAnAIsItsOwnCandidateAfterTheOuterOne) {
  Trees t;
  XmlNode root = t.el("body", {t.el("div", {t.el("a", {{"href", "o"}}, {t.el("a", {{"href", "i"}})})})});
  Entry only0{{kBuiltin.desc[0]}};
  EXPECT_EQ(report(only0, root), descriptorLine(0) +
                                     "found key [href] in : <a href=\"o\">\n  <a href=\"i\" />\n</a>\n"
                                     "found key [href] in : <a href=\"i\" />\n");
}

TEST(Search, RootsThatHoldNoContextPrintOnlyTheDescriptorLines) {
  std::string descriptorsOnly = descriptorLine(0) + descriptorLine(1) + descriptorLine(2) + descriptorLine(3);
  Trees t;
  struct Case {
    const char* what;
    XmlNode root;
  } cases[] = {
      {"root div is not its own context", t.el("div", {t.el("a", {{"href", "h"}}, {t.text("a")})})},
      {"no div at all", t.el("html", {t.el("p", {t.el("a", {{"href", "h"}})})})},
      {"a text root", t.text("hello")},
      {"a comment root", t.doc.newComment("note")},
      {"a CDATA root", t.doc.newCData("x")},
      {"an absent root", XmlNode()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(report(c.root), descriptorsOnly) << c.what;
}

// With an empty attribute the "found string" line stands alone, without PATTERN MATCH even where
// "xy" contains the "x".
TEST(Search, EmptyAttributeOrStringSwitchTheirLinesOff) {
  Trees t;
  XmlNode root = t.el("body", {t.el("div", {t.el("a", {{"href", "h"}}, {t.text("xy")}), t.el("a")})});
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
    // The same descriptor twice must give the same lines twice, with only the index in the header
    // changing.
    Entry entry{{c.d, c.d}};
    std::string head = "content: " + toString(c.d) + "\n";
    EXPECT_EQ(report(entry, root), "descriptor 0 " + head + c.lines + "descriptor 1 " + head + c.lines)
        << c.d.name;
  }
  // An entry without descriptors writes nothing, not even a header.
  EXPECT_EQ(report(Entry{}, root), "");
}

}  // namespace
}  // namespace scrap
