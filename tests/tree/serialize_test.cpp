/*
 * Pins down the exact bytes written for a tree: escapes, attribute order, and the line breaks and
 * spaces between children. Small trees built with el and text go through toString or addToString
 * and are compared with literal strings, so one space too many shows. The escaping and indent
 * helpers are also called alone, and the last test checks both escapers against a plain
 * byte-by-byte version.
 */
#include "tree/serialize.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/tree_fixtures.hpp"

namespace scrap {
namespace {

using test::el;
using test::text;

// A text, verbatim or entity child makes its parent mixed, and a mixed parent puts no line breaks
// around its children; comments and CDATA leave the breaks in. In case 10 the b in a mixed p still
// gets two spaces but no newline, because that p sits in an unmixed div, while the same p as the
// root in case 9 gets none.
TEST(Serialize, WritesNodesByteForByte) {
  Document doc;
  XmlNode pMixed = el(doc, "p", {el(doc, "b", {text(doc, "big")}), text(doc, " text")});
  // Attributes come out by slot, not by put order: case 4 puts href, class and id, whose home
  // slots are 46, 30 and 33, and expects class, id, href.
  struct Case {
    const char* what;
    XmlNode node;
    std::string expected;
  } cases[] = {
      {"1 text", text(doc, "a<b & \"c\" 'd'"), "a&lt;b &amp; &quot;c&quot; &apos;d&apos;"},
      {"2 empty element", el(doc, "br"), "<br />"},
      {"3 attribute escaping", el(doc, "a", {{"href", "x&y \"q\" 's' <t>"}}, {text(doc, "link")}),
       "<a href=\"x&amp;y &quot;q&quot; 's' &lt;t&gt;\">link</a>"},
      {"4 attributes in slot order",
       el(doc, "a", {{"href", "h"}, {"class", "c"}, {"id", "i"}}, {text(doc, "x")}),
       "<a class=\"c\" id=\"i\" href=\"h\">x</a>"},
      {"5 empty children", el(doc, "div", {el(doc, "p"), el(doc, "span")}),
       "<div>\n  <p />\n  <span />\n</div>"},
      {"6 nested lists",
       el(doc, "div",
          {el(doc, "ul", {el(doc, "li", {text(doc, "one")}), el(doc, "li", {text(doc, "two")})})}),
       "<div>\n  <ul>\n    <li>one</li>\n    <li>two</li>\n  </ul>\n</div>"},
      {"7 element child only", el(doc, "a", {{"href", "x"}}, {el(doc, "img", {{"src", "y"}})}),
       "<a href=\"x\">\n  <img src=\"y\" />\n</a>"},
      {"8 text then element", el(doc, "p", {text(doc, "Hello "), el(doc, "b", {text(doc, "big")})}),
       "<p>Hello <b>big</b></p>"},
      {"9 element then text", pMixed, "<p><b>big</b> text</p>"},
      {"10 mixed inside unmixed",
       el(doc, "div", {el(doc, "p", {el(doc, "b", {text(doc, "big")}), text(doc, " text")})}),
       "<div>\n  <p>  <b>big</b> text</p>\n</div>"},
      {"11 mixed as stored",
       el(doc, "div", {text(doc, "\n  "), el(doc, "a", {{"href", "h"}}, {text(doc, "l")}), text(doc, "\n")}),
       "<div>\n  <a href=\"h\">l</a>\n</div>"},
      {"comment then element", el(doc, "div", {doc.newComment("c"), el(doc, "p")}),
       "<div><!-- c -->\n  <p />\n</div>"},
      {"comment escaped", doc.newComment("a>b"), "<!-- a&gt;b -->"},
      {"cdata unescaped", doc.newCData("a<b"), "<![CDATA[a<b]]>"},
      {"entity", doc.newNodeView(xnEntity, "amp"), "&amp;"},
      {"verbatim", doc.newNodeView(xnVerbatimText, "<&>"), "<&>"},
      {"verbatim makes mixed", el(doc, "div", {doc.newNodeView(xnVerbatimText, "v"), el(doc, "p")}),
       "<div>v<p /></div>"},
      {"entity makes mixed", el(doc, "div", {el(doc, "p"), doc.newNodeView(xnEntity, "e")}),
       "<div><p />&e;</div>"},
      {"entity is no text sibling",
       el(doc, "div", {el(doc, "div", {doc.newNodeView(xnEntity, "e"), el(doc, "p")})}),
       "<div>\n  <div>&e;  <p /></div>\n</div>"},
      {"cdata does not", el(doc, "div", {doc.newCData("d"), el(doc, "p")}),
       "<div><![CDATA[d]]>\n  <p />\n</div>"},
      {"utf-8 passes", text(doc, "caf\xc3\xa9"), "caf\xc3\xa9"},
      {"empty key and value", el(doc, "p", {{"", ""}}), "<p =\"\" />"},
      {"absent node", XmlNode(), ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(toString(c.node), c.expected) << c.what;
}

TEST(Serialize, AppendsToTheCallersBuffer) {
  Document doc;
  // Not empty at the start, so a call that cleared the buffer would fail.
  std::string out = "kept ";
  addToString(out, el(doc, "br"));
  EXPECT_EQ(out, "kept <br />");
}

TEST(Serialize, EscapingAndIndentHelpers) {
  // Only the apostrophe tells the two escapers apart. The row with a NUL gives its length, 3,
  // since a view of the bare literal would end after the first byte.
  struct Case {
    std::string_view in, text, attr;
  } cases[] = {
      {"", "", ""},
      {"plain", "plain", "plain"},
      {"&<>\"'", "&amp;&lt;&gt;&quot;&apos;", "&amp;&lt;&gt;&quot;'"},
      {std::string_view("a\0b", 3), std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
  };
  for (const Case& c : cases) {
    std::string t, a;
    addEscaped(t, c.in);
    addEscapedAttr(a, c.in);
    EXPECT_EQ(t, c.text);
    EXPECT_EQ(a, c.attr);
  }
  std::string indent;
  // The newline, if asked for, comes before the spaces: 3 and then 2 spaces run together into
  // five.
  addIndent(indent, 3, true);
  addIndent(indent, 2, false);
  addIndent(indent, 0, true);
  EXPECT_EQ(indent, "\n     \n");
}

// Texts are scanned in blocks: a byte to escape must be found wherever it
// stands, in a block, at its edges or in the tail after the last block.
TEST(Serialize, EscapesAtEveryPositionOfLongerTexts) {
  auto reference = [](std::string_view in, bool apostrophe) {
    std::string out;
    for (char c : in) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += apostrophe ? "&apos;" : "'";
          break;
        default:
          out += c;
      }
    }
    return out;
  };
  // Lengths just below, at and above 16 and 32, and 70, which leaves 6 bytes after four runs of
  // 16.
  for (size_t length : {15, 16, 17, 31, 32, 33, 70}) {
    for (size_t at = 0; at < length; ++at) {
      for (char special : {'&', '<', '>', '"', '\''}) {
        // The filler is above 0x7F, so it is negative where char is signed and must still pass
        // unescaped.
        std::string in(length, '\xE9');
        in[at] = special;
        // The mirrored position gives two escapes in one text; in odd lengths both meet in the
        // middle, as at 7 of 15, and leave one.
        in[length - 1 - at] = special;
        std::string t, a;
        addEscaped(t, in);
        addEscapedAttr(a, in);
        ASSERT_EQ(t, reference(in, true)) << length << " " << at << " " << special;
        ASSERT_EQ(a, reference(in, false)) << length << " " << at << " " << special;
      }
    }
  }
}

}  // namespace
}  // namespace scrap
