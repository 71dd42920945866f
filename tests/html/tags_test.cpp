#include "html/tags.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/builder.hpp"

namespace scrap {
namespace {

// Every code names a tag whose lookup gives that code back, so the codes are
// distinct; the few places where the order is not alphabetical hold.
TEST(TagCodes, EveryCodeIsTheCodeOfItsName) {
  for (int code = 1; code <= kTagCount; ++code) {
    const auto c = static_cast<TagCode>(code);
    EXPECT_FALSE(tagName(c).empty()) << code;
    EXPECT_EQ(toHtmlTag(tagName(c)), c) << tagName(c);
  }
  EXPECT_EQ(tagName(tagUnknown), "");
  struct Case {
    std::string_view name;
    int code;
  } cases[] = {
      {"a", 1},    {"b", 10},   {"bdi", 12},  {"bdo", 13}, {"basefont", 14}, {"big", 15},
      {"div", 34}, {"dir", 35}, {"html", 57}, {"hr", 58},  {"i", 59},        {"wbr", 123},
  };
  for (const Case& c : cases)
    EXPECT_EQ(toHtmlTag(c.name), c.code) << c.name;
}

TEST(TagCodes, UnknownNamesAndCaseFolding) {
  for (const char* name : {"", "main", "template", "picture", "svg", "my-element", "blockquotes", "h7"})
    EXPECT_EQ(htmlTag(name), tagUnknown) << name;
  EXPECT_EQ(toHtmlTag("DIV"), tagUnknown);
  EXPECT_EQ(toHtmlTag("Div"), tagUnknown);
  EXPECT_EQ(htmlTag("DIV"), tagDiv);
  EXPECT_EQ(htmlTag("BlockQuote"), tagBlockquote);
  EXPECT_EQ(htmlTag("h1"), tagH1);
  EXPECT_EQ(htmlTag("H6"), tagH6);
}

TEST(TagCodes, AreCachedInTheElement) {
  Document doc;
  XmlNode p = doc.newElement("p");
  EXPECT_EQ(htmlTag(p), tagP);
  EXPECT_EQ(p.clientData(), tagP);
  XmlNode custom = doc.newElement("x-y");
  EXPECT_EQ(htmlTag(custom), tagUnknown);
  EXPECT_EQ(custom.clientData(), 0);
  // A cached code wins over the tag.
  XmlNode q = doc.newElement("q");
  q.setClientData(tagSpan);
  EXPECT_EQ(htmlTag(q), tagSpan);
}

// What the builder makes of a start tag that a text follows: whether the tag
// took the text as its child.
bool holdsWhatFollows(std::string_view name) {
  Document doc("<" + std::string(name) + ">t");
  XmlNode root = parseHtml(doc);
  return root.kind() == xnElement && root.tag() == name && root.len() == 1;
}

// Whether a start tag `start` right inside `open` closes it: the two become
// siblings instead of the second being the first one's child.
bool closes(std::string_view open, std::string_view start) {
  Document doc("<" + std::string(open) + "><" + std::string(start) + ">");
  XmlNode root = parseHtml(doc);
  return root.kind() == xnElement && root.tag() == "document";
}

// The names the rules are tried on: every known tag and an unknown one.
std::vector<std::string_view> everyTag() {
  std::vector<std::string_view> names;
  for (int code = 1; code <= kTagCount; ++code)
    names.push_back(tagName(static_cast<TagCode>(code)));
  names.push_back("main");
  return names;
}

TEST(TagRules, ExactlyTheFourteenVoidTagsTakeNoChildren) {
  std::string voids;
  for (std::string_view name : everyTag())
    if (!holdsWhatFollows(name)) voids += std::string(name) + " ";
  EXPECT_EQ(voids, "area base basefont br col frame hr img isindex link meta param source wbr ");
}

// Every (open, start) pair in which the start tag closes the open element,
// and nothing else.
TEST(TagRules, ExactlyTheImpliedEndsCloseAnElement) {
  std::string closing;
  for (std::string_view open : everyTag()) {
    if (!holdsWhatFollows(open)) continue;  // a void tag has nothing to close
    for (std::string_view start : everyTag())
      if (closes(open, start)) closing += std::string(open) + "<" + std::string(start) + " ";
  }
  EXPECT_EQ(closing,
            "dd<dd dd<dt dd<input dd<li dd<option "
            "dt<dd dt<dt dt<input dt<li dt<option "
            "input<dd input<dt input<input input<li input<option input<p "
            "li<dd li<dt li<input li<li li<option "
            "optgroup<optgroup optgroup<option "
            "option<dd option<dt option<input option<li option<option option<p "
            "p<dd p<dt p<input p<li p<option p<p "
            "td<td td<tfoot td<th td<thead td<tr "
            "th<td th<tfoot th<th th<thead th<tr "
            "tr<tr ");
}

}  // namespace
}  // namespace scrap
