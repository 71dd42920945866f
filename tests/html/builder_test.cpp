/*
 * Parses small pages with parseHtml and compares the resulting trees and messages with expected
 * ones. Most tests are tables of cases: parsed() builds the tree, shape() flattens it to one line
 * of text, and expectTrees() compares that text and the messages, which have their file name and
 * position cut off. The other tests check what this flat form hides: message positions, the
 * one-argument form, where texts are stored, cached tag codes, and the nesting limit, which needs
 * a child process because reaching it ends the program.
 */
#include "html/builder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/tags.hpp"
#include "support/process.hpp"
#include "support/shown_bytes.hpp"

namespace scrap {
namespace {

// A text node in quotes; its own quotes and backslashes escaped.
std::string quoted(std::string_view bytes) {
  // Escaping has to come before shownBytes, which adds backslashes of its own: done afterwards, a
  // no-break space would show as \\xC2\\xA0 instead of \xC2\xA0.
  std::string escaped;
  for (char c : bytes) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return '"' + test::shownBytes(escaped) + '"';
}

// The shape of a tree: tag{key=value,...}(children) for elements (attributes
// in walk order), "text" for text, <!--text--> for comments, [CDATA[text]].
std::string shape(XmlNode n) {
  switch (n.kind()) {
    case xnText:
      return quoted(n.text());
    case xnComment:
      return "<!--" + std::string(n.text()) + "-->";
    case xnCData:
      return "[CDATA[" + std::string(n.text()) + "]]";
    case xnElement: {
      std::string out(n.tag());
      // A missing attribute table prints nothing and an empty one prints {}. The separator doubles
      // as the flag for this: it is still "{" after the loop only if the table had no entries.
      if (StringTable* attrs = n.attrs()) {
        std::string sep = "{";
        for (auto [key, value] : *attrs) {
          out += sep + std::string(key) + "=" + std::string(value);
          sep = ",";
        }
        out += sep == "{" ? "{}" : "}";
      }
      if (n.len() > 0) {
        std::string sep = "(";
        for (XmlNode c : n.children()) {
          out += sep + shape(c);
          sep = " ";
        }
        out += ")";
      }
      return out;
    }
    default:
      return "?";
  }
}

struct Parsed {
  std::string shape;
  std::vector<std::string> errors;  // the text after "Error: "
};

Parsed parsed(const std::string& page) {
  // The document lives only for this call, and the tree's texts may point into its page, so the
  // result carries the finished shape string and no node.
  Document doc(page);
  std::vector<std::string> errors;
  XmlNode root = parseHtml(doc, "unknown_html_doc", errors);
  Parsed result{shape(root), {}};
  for (const std::string& e : errors) {
    // Keeps what follows the 9 characters of ") Error: ", so "unknown_html_doc(1, 4) Error: </p>
    // expected" becomes "</p> expected". A message without that marker stays whole and makes the
    // comparison fail visibly.
    size_t at = e.find(") Error: ");
    result.errors.push_back(at == std::string::npos ? e : e.substr(at + 9));
  }
  return result;
}

// The errors must match in number and order, so an empty list demands that the page gives no
// message.
struct Case {
  std::string page;
  std::string shape;
  std::vector<std::string> errors;
};

void expectTrees(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Parsed p = parsed(c.page);
    EXPECT_EQ(p.shape, c.shape) << "page: " << c.page;
    EXPECT_EQ(p.errors, c.errors) << "page: " << c.page;
  }
}

// White space between top-level nodes counts as a node: the line breaks around html give three
// nodes and so a document root, while the same page without them has html itself as root.
// Declarations and instructions leave no node, so a page of nothing else gives an empty document.
TEST(ParseHtml, TheRootIsTheSingleTopLevelNodeOrDocument) {
  expectTrees({
      {"", "document", {}},
      {"hello", "\"hello\"", {}},
      {"<html><body>x</body></html>", "html(body(\"x\"))", {}},
      {"<!DOCTYPE html>\n<html></html>\n", "document(\"\\n\" html \"\\n\")", {}},
      {"<!DOCTYPE html><p>x</p>", "p(\"x\")", {}},
      {"<!a><!b><p></p>", "p", {}},
      {"<p>x</p><!DOCTYPE html>", "p(\"x\")", {}},
      {"\xEF\xBB\xBF<p></p>", "p", {}},
      {"<?xml version=\"1.0\"?><p></p>", "p", {}},
      {"<?php echo 1; ?>", "document", {}},
      {"<!-- note -->", "<!-- note -->", {}},
      {"<![CDATA[x]]>", "[CDATA[x]]", {}},
      {"<p>a<p>b", "document(p(\"a\") p(\"b\"))", {"</p> expected", "</p> expected"}},
  });
}

// Tag names are folded to lower case but attribute names keep theirs. A repeated attribute keeps
// its last value, and attributes print in the table's walk order, not the page's: href, class, id
// comes out as class, id, href. An unknown reference stays as written in a value, though it
// vanishes from text.
TEST(ParseHtml, TagsAndAttributes) {
  expectTrees({
      {"<DIV Class=\"X\"></div>", "div{Class=X}", {}},
      {"<A HREF=\"x\">y</a>", "a{HREF=x}(\"y\")", {}},
      {"<a x=\"1\" x=\"2\"></a>", "a{x=2}", {}},
      {"<a href=h class=c id=i>x</a>", "a{class=c,id=i,href=h}(\"x\")", {}},
      {"<p class=\"a\" 9x=\"y\">t</p>", "p{=,class=a}(\"9x=\\\"y\\\">t\")", {"'>' expected"}},
      {"<input disabled/>", "input{disabled=}(\"/>\")", {"'=' expected", "</input> expected"}},
      {"<a t=\"&nbsp;&nosuch;\"></a>", "a{t=\xC2\xA0&nosuch;}", {}},
      {"<main><x-y>t</x-y></main>", "main(x-y(\"t\"))", {}},
      {"<div/>", "div", {}},
      {"<div/>x", "document(div \"x\")", {}},
  });
}

// An end tag directly after its void start tag is taken silently. With text in between, the br is
// already finished, so its end tag is reported as unexpected.
TEST(ParseHtml, VoidTagsTakeNoChildren) {
  expectTrees({
      {"<br>text", "document(br \"text\")", {}},
      {"<br/>text", "document(br \"text\")", {}},
      {"<br></br>", "br", {}},
      {"<BR></Br>", "br", {}},
      {"<br>x</br>", "document(br \"x\")", {"unexpected ending tag: br"}},
      {"<img src=\"a\"><p></p>", "document(img{src=a} p)", {}},
      {"<area><base><basefont><col><frame><hr><isindex><link><meta><param><source><wbr>",
       "document(area base basefont col frame hr isindex link meta param source wbr)",
       {}},
      // input, embed, keygen and track are not void: they hold what follows.
      {"<input name=a>text", "input{name=a}(\"text\")", {"</input> expected"}},
      {"<embed>x", "embed(\"x\")", {"</embed> expected"}},
  });
}

// One start tag can close several elements: in <li><p>a<li>b the second li ends the p and then the
// first li, with a message for both. In the lists, </ul> ends only the open li, so the ul itself
// runs to the end of input and adds the last message.
TEST(ParseHtml, ImpliedEnds) {
  expectTrees({
      {"<ul><li>a<li>b</ul>",
       "ul(li(\"a\") li(\"b\"))",
       {"</li> expected", "</li> expected", "</ul> expected"}},
      {"<p>a<div>b</div>z</p>", "p(\"a\" div(\"b\") \"z\")", {}},
      {"<table><tr><td>1<td>2<tr><td>3</table>",
       "table(tr(td(\"1\") td(\"2\")) tr(td(\"3\")))",
       {"</td> expected", "</td> expected", "</tr> expected", "</td> expected", "</tr> expected",
        "</table> expected"}},
      {"<li><p>a<li>b",
       "document(li(p(\"a\")) li(\"b\"))",
       {"</p> expected", "</li> expected", "</li> expected"}},
      {"<dl><dt>a<dd>b<dt>c</dl>",
       "dl(dt(\"a\") dd(\"b\") dt(\"c\"))",
       {"</dt> expected", "</dd> expected", "</dt> expected", "</dl> expected"}},
      {"<p><input>x<input>y</p>",
       "document(p input(\"x\") input(\"y\"))",
       {"</p> expected", "</input> expected", "</input> expected"}},
      {"<select><optgroup>x<optgroup>y</select>",
       "select(optgroup(\"x\") optgroup(\"y\"))",
       {"</optgroup> expected", "</optgroup> expected", "</select> expected"}},
      {"<TD>a<TH>b", "document(td(\"a\") th(\"b\"))", {"</td> expected", "</th> expected"}},
      // No other start tag closes anything.
      {"<p>a<ul><li>b</li></ul></p>", "p(\"a\" ul(li(\"b\")))", {}},
      {"<ul><ul></ul></ul>", "ul(ul)", {}},
  });
}

// After a mismatched end tag some of the following input is lost too. In the first case </i>
// closes b, " y" leaves no node, and </div> still closes the div. In the second, </b> closes p and
// the <i> start tag disappears, so "world" lands at the top level and </i> and </p> are
// unexpected. If the right end tag follows, as in the </i></b> case, it is absorbed without a
// second message.
TEST(ParseHtml, MismatchedEndTagsCloseTheCurrentElementOnly) {
  expectTrees({
      {"<div><b>x</i> y</div>z", "document(div(b(\"x\")) \"z\")", {"</b> expected"}},
      {"<p>Hello</b> <i>world</i></p>",
       "document(p(\"Hello\") \"world\")",
       {"</p> expected", "unexpected ending tag: i", "unexpected ending tag: p"}},
      {"<script>if (a<b) x();</script>",
       "script(\"if (a\" b(\") x();\"))",
       {"'>' expected", "</b> expected", "</script> expected"}},
      {"<ul><li>a</ul>b", "ul(li(\"a\"))", {"</li> expected", "</ul> expected"}},
      {"<div><b>x</i></b></div>", "div(b(\"x\"))", {"</b> expected"}},
      {"<div><b>x</i> </b>y</div>", "div(b(\"x\") \"y\")", {"</b> expected"}},
      {"</p>", "document", {"unexpected ending tag: p", "unexpected ending tag: p"}},
      {"x</p>", "\"x\"", {"unexpected ending tag: p"}},
  });
}

// Text events in a row make one node where that costs no more than the
// nodes it saves; the text is the same either way.
TEST(ParseHtml, TextAndReferences) {
  // Twenty bytes are enough for a piece to stay a node of its own, while the single-letter pieces
  // in the other cases are joined with their neighbours.
  const std::string a20(20, 'a'), b20(20, 'b');
  expectTrees({
      {"x < 3", "\"x < 3\"", {}},
      {"<b>x < 3</b>", "b(\"x < 3\")", {"name expected"}},
      {"a&amp;b", "\"a&b\"", {}},
      {"&nbsp;", "\"\\xC2\\xA0\"", {}},
      {"&nosuchname;", "document", {}},
      {"&nosuchname", "\"&nosuchname\"", {}},
      {"AT&T;", "\"AT\"", {}},
      {"&Tab;&NewLine;", "\"\\t\\n\"", {}},
      {"&amp;&lt;&#62;&quot;&nbsp;", "\"&<>\\\"\\xC2\\xA0\"", {}},
      // Long pieces of the page stay views of it rather than be copied.
      {a20 + "&amp;" + b20, "document(\"" + a20 + "\" \"&\" \"" + b20 + "\")", {}},
      {"<p>x&amp;" + b20 + "</p>", "p(\"x&\" \"" + b20 + "\")", {}},
      // What leaves no node leaves the text around it together.
      {"<p>a&nosuch;b<?php x ?>c</p>", "p(\"abc\")", {}},
      {"<p>a<!--c-->b<![CDATA[d]]>e<i>f</i>g</p>",
       "p(\"a\" <!--c--> \"b\" [CDATA[d]] \"e\" i(\"f\") \"g\")",
       {}},
      {"<p>a<br>b</p>", "p(\"a\" br \"b\")", {}},
      {"<ul><li>a&amp;<li>b</ul>",
       "ul(li(\"a&\") li(\"b\"))",
       {"</li> expected", "</li> expected", "</ul> expected"}},
      {"a\r\nb", "\"a\\nb\"", {}},
      {"<p>\r\n</p>", "p(\"\\n\")", {}},
      {"<!--a\r\nb--><![CDATA[c\rd]]>", "document(<!--a\nb--> [CDATA[c\nd]])", {}},
  });
}

TEST(ParseHtml, MessagesCarryTheFileNameLineAndColumn) {
  Document doc(std::string("<p>\n</p>\n</div>"));
  std::vector<std::string> errors;
  // The column counts the characters of the line up to the end of the offending tag: </div> is six
  // long, hence (3, 6).
  parseHtml(doc, "page.html", errors);
  EXPECT_EQ(errors, (std::vector<std::string>{"page.html(3, 6) Error: unexpected ending tag: div"}));
}

TEST(ParseHtml, TheOneArgumentFormGivesTheSameTree) {
  // The page leaves li and p elements open, so the comparison also covers trees built while errors
  // occur.
  std::string page = "<ul><li>a<li>b</ul><p class=x>t";
  Document doc(page);
  EXPECT_EQ(shape(parseHtml(doc)), parsed(page).shape);
}

TEST(ParseHtml, UnchangedTextsStayInThePageAndTagCodesAreCached) {
  Document doc(std::string("<DIV id=\"a b\" t=\"x&amp;y\">one<span>&nbsp;</span>two\r\n</DIV>"));
  XmlNode div = parseHtml(doc);
  std::string_view page = doc.page();
  auto inPage = [&](std::string_view s) {
    return s.data() >= page.data() && s.data() < page.data() + page.size();
  };
  ASSERT_EQ(div.tag(), "div");
  EXPECT_FALSE(inPage(div.tag()));  // folded to lower case
  // The code is already there although nothing here has asked for it with htmlTag.
  EXPECT_EQ(div.clientData(), tagDiv);
  for (auto [key, value] : *div.attrs()) {
    // A rewritten value lives in the arena, and the table may keep a copy
    // of its name right in front of it there.
    EXPECT_TRUE(inPage(key) || !inPage(value)) << key;
    // "a b" needed no change and is a view of the page; "x&amp;y" became "x&y" and had to be
    // stored elsewhere.
    EXPECT_EQ(inPage(value), value == "a b") << value;
  }
  ASSERT_EQ(div.len(), 3);
  EXPECT_TRUE(inPage(div[0].text()));
  EXPECT_TRUE(inPage(div[1].tag()));
  EXPECT_EQ(div[1].clientData(), tagSpan);
  EXPECT_EQ(div[2].text(), "two\n");
  // Dropping the carriage return from the middle of "two\r\n" forces a copy.
  EXPECT_FALSE(inPage(div[2].text()));
}

std::string probe() {
  return std::string(SCRAP_TEST_BIN_DIR) + "/html_probe";
}

TEST(ParseHtml, NestingDeeperThanTheCallDepthLimitEndsWithTheDepthReport) {
  test::ProcessResult deep = test::runProcess({probe(), "nested", "10000"}, "");
  EXPECT_EQ(deep.exitCode, 1);
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // report is the first thing on standard error.
  EXPECT_EQ(deep.err.rfind("Traceback (most recent call last)\n", 0), 0u) << deep.err.substr(0, 200);
  EXPECT_NE(deep.err.find("\nError: call depth limit reached"), std::string::npos) << deep.err;
  EXPECT_NE(deep.err.find("untilElementEnd"), std::string::npos);
  EXPECT_EQ(deep.out, "");

  test::ProcessResult shallow = test::runProcess({probe(), "nested", "900"}, "");
  EXPECT_EQ(shallow.exitCode, 0) << shallow.err.substr(0, 300);
  EXPECT_EQ(shallow.out, "depth 900\n");

  // Each open element takes two frames and the text inside the innermost
  // one a frame of its own: 998 levels fit below the program's frames, 999
  // do not, however the text is read.
  EXPECT_EQ(test::runProcess({probe(), "nested", "998"}, "").out, "depth 998\n");
  // By that count 998 levels take 2 * 998 + 1 = 1997 frames and 999 take 1999. A change to the
  // number of framed calls per element moves this edge.
  test::ProcessResult edge = test::runProcess({probe(), "nested", "999"}, "");
  EXPECT_EQ(edge.exitCode, 1);
  EXPECT_NE(edge.err.find("\nError: call depth limit reached"), std::string::npos) << edge.err.substr(0, 300);
}

}  // namespace
}  // namespace scrap
