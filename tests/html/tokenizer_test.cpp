/*
 * Feeds short inputs to MarkupTokenizer and compares the events it delivers, written as one line
 * of text, with the expected line. The table tests go through expectEvents(), which has events()
 * step a new tokenizer to the end of input and describe() print the event it stands on. The
 * remaining tests step a tokenizer by hand to check message positions, repeated end of input, and
 * whether texts are views of the input. Errors are events like the others, and the expected lines
 * also fix how reading resumes after them.
 */
#include "html/tokenizer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/shown_bytes.hpp"

namespace scrap {
namespace {

// Bytes as readable text: line breaks, tabs and other control bytes escaped.
std::string describe(const MarkupTokenizer& t) {
  std::string a = test::shownBytes(t.rawData()), b = test::shownBytes(t.rawData2());
  // The second text is printed only for instructions and attributes. Without a default case,
  // compilers that warn about unhandled enumerators can point out a new kind here; at run time it
  // would show as "?".
  switch (t.kind()) {
    case XmlEventKind::xmlError:
      return "Error(" + std::string(errorMessages[size_t(t.errorKind())]) + ")";
    case XmlEventKind::xmlEndOfInput:
      return "EOF";
    case XmlEventKind::xmlText:
      return "Text(" + a + ")";
    case XmlEventKind::xmlSpace:
      return "Space(" + a + ")";
    case XmlEventKind::xmlComment:
      return "Comment(" + a + ")";
    case XmlEventKind::xmlInstruction:
      return "PI(" + a + "|" + b + ")";
    case XmlEventKind::xmlStartTag:
      return "Start(" + a + ")";
    case XmlEventKind::xmlEndTag:
      return "End(" + a + ")";
    case XmlEventKind::xmlStartTagOpen:
      return "Open(" + a + ")";
    case XmlEventKind::xmlAttribute:
      return "Attr(" + a + "=" + b + ")";
    case XmlEventKind::xmlStartTagClose:
      return "Close";
    case XmlEventKind::xmlCData:
      return "CData(" + a + ")";
    case XmlEventKind::xmlReference:
      return "Ref(" + a + ")";
    case XmlEventKind::xmlDeclaration:
      return "Decl(" + a + ")";
  }
  return "?";
}

// The events up to and without the first xmlEndOfInput, joined by blanks.
std::string events(std::string_view input) {
  MarkupTokenizer t(input, "test");
  std::string out;
  // The bound turns a tokenizer that never reaches the end into a failed comparison ending in "
  // ..." instead of a test that hangs.
  for (int i = 0; i < 1000; ++i) {
    t.next();
    if (t.kind() == XmlEventKind::xmlEndOfInput) return out;
    if (!out.empty()) out += ' ';
    out += describe(t);
  }
  return out + " ...";
}

struct Case {
  std::string input;
  std::string expected;
};

void expectEvents(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(events(c.input), c.expected) << "input: " << test::shownBytes(c.input);
}

// A zero byte ends the input, even inside an attribute value. Those two strings are built with
// explicit lengths, 3 and 11, because a plain literal would be cut at the zero. An XML declaration
// is dropped only at the very start: after a line break it arrives as an instruction, and
// xml-stylesheet is a different name.
TEST(Tokenizer, InputBoundaries) {
  expectEvents({
      {"", ""},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB\xBFx", "Text(x)"},
      {std::string("a\0b", 3), "Text(a)"},
      {std::string("<a t=\"x\0y\">", 11), "Open(a) Attr(t=x) Error('\"' or \"'\" expected)"},
      {"<?xml version=\"1.0\"?>", ""},
      {"<?xml version=\"1.0\"?>a", "Text(a)"},
      {"\n<?xml version=\"1.0\"?>", "Space(\\n) PI(xml| version=\"1.0\")"},
      {"<?xml-stylesheet x?>", "PI(xml-stylesheet| x)"},
      {"<?php echo 1; ?>", "PI(php| echo 1; )"},
  });
}

// A "<" that starts no name is delivered as text of its own, followed by the error. Only leading
// white space becomes a Space event; trailing blanks stay in the text. A lone CR and a CR LF both
// become one LF, so "a\r\r\nb" has two, and a form feed is text, not white space.
TEST(Tokenizer, CharacterDataAndWhitespace) {
  expectEvents({
      {"hello world", "Text(hello world)"},
      {"x < 3", "Text(x ) Text(<) Error(name expected) Space( ) Text(3)"},
      {"a<", "Text(a) Text(<) Error(name expected)"},
      {" \t\r\n x ", "Space( \\t\\n ) Text(x )"},
      {"a\r\nb", "Text(a\\nb)"},
      {"a\rb", "Text(a\\nb)"},
      {"a\r\r\nb\n", "Text(a\\n\\nb\\n)"},
      {"\fa", "Text(\\x0Ca)"},
      {"caf\xC3\xA9", "Text(caf\\xC3\\xA9)"},
  });
}

// A tag without attributes is a single Start event, one with attributes is Open, its Attr events
// and Close. "/>" adds an End event with the same name. Names keep their case here; the tree
// builder folds them. After an error the rest of the tag is read as text, as with "x>" in <br/x>.
TEST(Tokenizer, Tags) {
  expectEvents({
      {"<br/>", "Start(br) End(br)"},
      {"<b >x</b >", "Start(b) Text(x) End(b)"},
      {"<b\r\n>", "Start(b)"},
      {"<DIV Class=\"X\">", "Open(DIV) Attr(Class=X) Close"},
      {"<a:b-c.d>", "Start(a:b-c.d)"},
      {"<br/x>", "Start(br) Error('>' expected) Text(x>)"},
      {"<a\"x\">", "Start(a) Error('>' expected) Text(\"x\">)"},
      {"<a =x>", "Start(a) Error('>' expected) Text(=x>)"},
      {"<1>", "Text(<) Error(name expected) Text(1>)"},
      {"</ div>", "End() Error('>' expected) Text(div>)"},
      {"</>", "End() Error(name expected)"},
      {"</a", "End(a) Error('>' expected)"},
      {"</a\n>", "End(a)"},
  });
}

// Quoted values have white space runs reduced to one blank and a trailing run removed: "  two
// words  " gives " two words". An unquoted value takes in a slash, so src=a.png/> does not close
// the element, and it may hold a CR but ends at a form feed or a backquote. When no further
// attribute can be read, an Attr event still precedes the error, either empty or repeating the one
// before.
TEST(Tokenizer, Attributes) {
  expectEvents({
      {"<img src=a.png/>", "Open(img) Attr(src=a.png/) Close"},
      {"<img src=\"a.png\"/>", "Open(img) Attr(src=a.png) Close End(img)"},
      {"<img src='a.png' />", "Open(img) Attr(src=a.png) Close End(img)"},
      {"<input disabled>", "Open(input) Attr(disabled=) Close"},
      {"<input disabled hidden>", "Open(input) Attr(disabled=) Attr(hidden=) Close"},
      {"<input disabled/>", "Open(input) Attr(disabled=) Error('=' expected) Text(/>)"},
      {"<input disabled />", "Open(input) Attr(disabled=) Close End(input)"},
      {"<a title=\"  two   words  \">", "Open(a) Attr(title= two words) Close"},
      {"<a t=\" a \r\n\tb \">", "Open(a) Attr(t= a b) Close"},
      {"<a t=\"it's\" u='say \"hi\"'>", "Open(a) Attr(t=it's) Attr(u=say \"hi\") Close"},
      {"<a t=\"\">", "Open(a) Attr(t=) Close"},
      {"<a t = \"x\" >", "Open(a) Attr(t=x) Close"},
      {"<a\tb='x'\nc=y>", "Open(a) Attr(b=x) Attr(c=y) Close"},
      {"<a href=>x", "Open(a) Attr(href=) Error(attribute value expected) Text(>x)"},
      {"<p class=\"a\" 9x=\"y\">", "Open(p) Attr(class=a) Attr(=) Error('>' expected) Text(9x=\"y\">)"},
      {"<a t=x\ry>", "Open(a) Attr(t=x\\ry) Close"},
      {"<a t=x\fy>", "Open(a) Attr(t=x) Attr(=) Error('>' expected) Text(\\x0Cy>)"},
      {"<a t=x`y>", "Open(a) Attr(t=x) Attr(=) Error('>' expected) Text(`y>)"},
      {"<a t=\"x", "Open(a) Attr(t=x) Error('\"' or \"'\" expected)"},
      {"<a b /c>", "Open(a) Attr(b=) Attr(b=) Error('>' expected) Text(c>)"},
      {"<a b=\"1\"/ >", "Open(a) Attr(b=1) Attr(b=1) Error('>' expected) Space( ) Text(>)"},
      {"<a b", "Open(a) Attr(b=) Error('=' expected)"},
      {"<a b=1", "Open(a) Attr(b=1) Attr(=) Error('>' expected)"},
  });
}

// A name without its semicolon stays as written, so the query string ?a=1&b=2 survives, and names
// are case-sensitive: &Amp; is left alone. An unquoted value stops at "=", which is why ?a=1 is
// cut after ?a.
TEST(Tokenizer, ReferencesInAttributeValues) {
  expectEvents({
      {"<a title=\"x&amp;y\">", "Open(a) Attr(title=x&y) Close"},
      {"<a href=\"?a=1&b=2\">", "Open(a) Attr(href=?a=1&b=2) Close"},
      {"<a href=/a?b&amp;c>", "Open(a) Attr(href=/a?b&c) Close"},
      {"<a href=?a=1>", "Open(a) Attr(href=?a) Attr(=) Error('>' expected) Text(=1>)"},
      {"<a t=\"&lt;&gt;&apos;&quot;\">", "Open(a) Attr(t=<>'\") Close"},
      {"<a t=\"&#x41;&#66;\">", "Open(a) Attr(t=AB) Close"},
      {"<a t=\"&nbsp;|&nosuch;|&Amp;\">", "Open(a) Attr(t=\\xC2\\xA0|&nosuch;|&Amp;) Close"},
      {"<a t=\"x  &amp; y\">", "Open(a) Attr(t=x & y) Close"},
      // An ampersand without a name records an error; the rest of the tag is text.
      {"<a t=\"Q & A\" u=1>", "Open(a) Attr(t=Q & A) Error(';' expected) Text(u=1>)"},
      {"<a t=\"&;\">", "Open(a) Attr(t=&) Error(name expected) Text(>)"},
  });
}

// The predefined names and numeric references arrive as separate Text events; other names become
// Ref events for the caller to resolve. Without a semicolon a named reference is plain text. Only
// a small x marks hexadecimal, so &#X43; has no digits, gives a zero byte and leaves X43; as text.
// Numbers up to 2147483647 are encoded even past Unicode's last code point, in up to six bytes;
// 0x4000000 is the first to need six. 0x10000000000000041 is 2^64 + 0x41 and would turn into "A"
// if it wrapped.
TEST(Tokenizer, CharacterReferences) {
  expectEvents({
      {"a&amp;b", "Text(a) Text(&) Text(b)"},
      {"&lt;&gt;&apos;&quot;", "Text(<) Text(>) Text(') Text(\")"},
      {"AT&T;", "Text(AT) Ref(T)"},
      {"AT&T", "Text(AT) Text(&T)"},
      {"&lt", "Text(&lt)"},
      {"&amp", "Text(&amp)"},
      {"&LT;", "Ref(LT)"},
      {"&am;", "Ref(am)"},
      {"&nbsp;x", "Ref(nbsp) Text(x)"},
      {"&#65;&#x42;&#X43;", "Text(A) Text(B) Text(\\x00) Text(X43;)"},
      {"&#;", "Text(\\x00)"},
      {"&#x;", "Text(\\x00)"},
      {"&#-1;", "Text(\\x00) Text(-1;)"},
      {"&#1114112;", "Text(\\xF4\\x90\\x80\\x80)"},
      {"&#xD800;", "Text(\\xED\\xA0\\x80)"},
      {"&#2147483647;", "Text(\\xFD\\xBF\\xBF\\xBF\\xBF\\xBF)"},
      {"&#x7fffffff;", "Text(\\xFD\\xBF\\xBF\\xBF\\xBF\\xBF)"},
      // Outside the signed 32-bit range a reference reads as U+FFFD.
      {"&#2147483648;", "Text(\\xEF\\xBF\\xBD)"},
      {"&#99999999999999999999999999;x", "Text(\\xEF\\xBF\\xBD) Text(x)"},
      {"&#x80000000;", "Text(\\xEF\\xBF\\xBD)"},
      // However many digits: a value past 64 bits must not wrap into another one.
      {"&#xFFFFFFFFFFFFFFFF;", "Text(\\xEF\\xBF\\xBD)"},
      {"&#x10000000000000041;", "Text(\\xEF\\xBF\\xBD)"},
      {"&#x0000000000000000000041;", "Text(A)"},
      {"&#xFFFFFFFF80000000;", "Text(\\xEF\\xBF\\xBD)"},
      {"&#x110000;", "Text(\\xF4\\x90\\x80\\x80)"},
      {"&#x4000000;", "Text(\\xFC\\x84\\x80\\x80\\x80\\x80)"},
      {"a & b", "Text(a ) Text(&) Error(';' expected) Space( ) Text(b)"},
      {"&;", "Text(&) Error(name expected)"},
      {"&", "Text(&) Error(';' expected)"},
  });
}

TEST(Tokenizer, CommentsCDataDeclarations) {
  expectEvents({
      {"<!-- note -->", "Comment( note )"},
      {"<!---->", "Comment()"},
      {"<!-->x-->", "Comment(>x)"},
      {"<!--->-->", "Comment(->)"},
      {"<!--a--b--->", "Comment(a--b-)"},
      {"<!--a\r\nb-->", "Comment(a\\nb)"},
      {"<!--a", "Comment(a) Error('-->' expected)"},
      {"<![CDATA[x]]>", "CData(x)"},
      {"<![CDATA[a]]]>", "CData(a])"},
      {"<![CDATA[<b>]]>", "CData(<b>)"},
      {"<![CDATA[a]", "CData(a]) Error(']]>' expected)"},
      {"<![cdata[x]]>", "Decl([cdata[x]])"},
      {"<!DOCTYPE html>", "Decl(DOCTYPE html)"},
      {"<!x <y> z>", "Decl(x <y> z)"},
      {"<!a\rb>", "Decl(a\\nb)"},
      {"<!x", "Decl(x) Error('>' expected)"},
      {"<!-x>", "Decl(-x)"},
      {"<?a?b?>", "PI(a|?b)"},
      {"<?"
       "?>",
       "PI(|) Error(name expected)"},
      {"<?x", "PI(x|) Error('?>' expected)"},
  });
}

// Runs of sixteen bytes and more are scanned in blocks: the same cases with
// every padding length must give the same events.
TEST(Tokenizer, LongRunsGiveTheSameEventsAsShortOnes) {
  // Lengths 1 to 40 cover runs shorter than a block, runs of exactly 16 and 32, and the ones just
  // beside them, so the special bytes fall at different places in a block.
  for (size_t k = 1; k <= 40; ++k) {
    std::string x(k, 'x');
    expectEvents({
        {x + "\n" + x + "<b>", "Text(" + x + "\\n" + x + ") Start(b)"},
        {x + "\r\n" + x + "&amp;" + x, "Text(" + x + "\\n" + x + ") Text(&)" + " Text(" + x + ")"},
        {"<a t=\"" + x + " " + x + "  " + x + "\t" + x + "&amp;" + x + "'" + x + "\">",
         "Open(a) Attr(t=" + x + " " + x + " " + x + " " + x + "&" + x + "'" + x + ") Close"},
        {"<a t='" + x + "\"" + x + "' u=" + x + "y>",
         "Open(a) Attr(t=" + x + "\"" + x + ") Attr(u=" + x + "y) Close"},
        {"<!--" + x + "-" + x + "\r" + x + "-->", "Comment(" + x + "-" + x + "\\n" + x + ")"},
    });
    // The third line holds k letters and the "<", so the error stands at column k + 1. This checks
    // that line counting also works when breaks are passed over in blocks.
    std::string lines = x + "\n" + x + "\r\n" + x + "<";
    MarkupTokenizer t(lines, "f");
    // Ten events are more than this input needs; if no error comes, the loop still ends and the
    // message comparison fails.
    for (int i = 0; i < 10; ++i) {
      t.next();
      if (t.kind() == XmlEventKind::xmlError) break;
    }
    EXPECT_EQ(t.errorMsg(), "f(3, " + std::to_string(k + 1) + ") Error: name expected");
  }
}

TEST(Tokenizer, EndOfInputRepeats) {
  // Found by fuzzing: an unterminated XML declaration at the start used to
  // deliver its error after the end of input.
  for (std::string_view input : {"", "a", "<?xml", "\xEF\xBB\xBF<?xml v\n"}) {
    MarkupTokenizer t(input, "f");
    do
      t.next();
    while (t.kind() != XmlEventKind::xmlEndOfInput);
    // An error held back past the end would show up in one of these extra calls.
    for (int i = 0; i < 3; ++i) {
      t.next();
      EXPECT_EQ(t.kind(), XmlEventKind::xmlEndOfInput) << test::shownBytes(input);
    }
  }
}

// Lines end at LF, CR LF or a lone CR, and breaks inside quoted values and comments count as well.
// A column is the number of characters read on the line: "<!--abc" gives 7. The byte order mark is
// not counted.
TEST(Tokenizer, ErrorMessagesGiveLineAndColumnPastTheConstruct) {
  struct MessageCase {
    std::string input;
    std::string message;
  } cases[] = {
      {"a\nb\n<!--abc", "unknown_html_doc(3, 7) Error: '-->' expected"},
      {"x\r\n\r\ny <", "unknown_html_doc(3, 3) Error: name expected"},
      {"x\ry\n<", "unknown_html_doc(3, 1) Error: name expected"},
      {"\xEF\xBB\xBF<", "unknown_html_doc(1, 1) Error: name expected"},
      {"<a t=\"1\n\n2\" b/>", "unknown_html_doc(3, 4) Error: '=' expected"},
      // A carriage return inside an unquoted value is not a line break.
      {"<a t=1\r2 b/>", "unknown_html_doc(1, 10) Error: '=' expected"},
  };
  for (const MessageCase& c : cases) {
    MarkupTokenizer t(c.input, "unknown_html_doc");
    std::string message;
    do {
      t.next();
      // The text is fetched while the error is the current event, since the position in it moves
      // on with later events.
      if (t.kind() == XmlEventKind::xmlError) message = t.errorMsg();
    } while (t.kind() != XmlEventKind::xmlEndOfInput);
    EXPECT_EQ(message, c.message) << test::shownBytes(c.input);
  }
  MarkupTokenizer t("</p>", "doc");
  t.next();
  // Given a text, errorMsg puts the current position in front of it even though the event is no
  // error. The messages about unexpected end tags in the tree tests have this form.
  EXPECT_EQ(t.errorMsg("unexpected ending tag: p"), "doc(1, 4) Error: unexpected ending tag: p");
}

TEST(Tokenizer, PositionStaysOnTheErrorEvent) {
  MarkupTokenizer t("x < 3", "f");
  t.next();
  t.next();
  ASSERT_EQ(t.kind(), XmlEventKind::xmlText);
  // The tokenizer now stands on the "<" text; the error that follows must be delivered without
  // reading any further input.
  int64_t before = t.position();
  t.next();
  ASSERT_EQ(t.kind(), XmlEventKind::xmlError);
  EXPECT_EQ(t.position(), before);
}

TEST(Tokenizer, UnchangedTextsAreViewsOfTheInput) {
  std::string input = "<a href=\"/x y\" t=\"a\r\nb\">one two</a>\r\nthree";
  MarkupTokenizer t(input, "f");
  // Only the start of a text is tested against the input's bounds, which is enough to tell a view
  // from a copy in another buffer.
  auto inInput = [&](std::string_view s) {
    return s.data() >= input.data() && s.data() < input.data() + input.size();
  };
  t.next();  // <a
  EXPECT_TRUE(inInput(t.rawData()));
  t.next();  // href
  EXPECT_EQ(t.rawData2(), "/x y");
  EXPECT_TRUE(inInput(t.rawData2()));
  t.next();  // t: the line break became a blank
  EXPECT_EQ(t.rawData2(), "a b");
  EXPECT_FALSE(inInput(t.rawData2()));
  t.next();  // >
  // Two steps are needed here: the first delivers the tag's Close, the second the text.
  t.next();
  EXPECT_EQ(t.rawData(), "one two");
  EXPECT_TRUE(inInput(t.rawData()));
  t.next();  // </a>
  t.next();  // the LF of a CR LF is the input's own byte
  EXPECT_EQ(t.rawData(), "\n");
  EXPECT_TRUE(inInput(t.rawData()));
  t.next();
  EXPECT_EQ(t.rawData(), "three");
  EXPECT_TRUE(inInput(t.rawData()));
}

}  // namespace
}  // namespace scrap
