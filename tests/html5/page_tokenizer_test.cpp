// The tree builder's state switches: which tags turn the markup after them
// into text, where CDATA sections are read, and that a page split anywhere
// reads the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html5/page_tokenizer.hpp"
#include "html5/token_log.hpp"

namespace scrap::test {
namespace {

// One page and the tokens it must give at whatever offset it is cut.
struct PageCase {
  // Shown in the trace of a failure, so it states the rule under test.
  const char* name;
  std::string input;
  // Lines in TokenLog's form: text runs joined into one, attributes in brackets, and " /" after a
  // self-closing tag.
  std::vector<std::string> tokens;
};

// The cut may be anything from 0 to the input's size; past that, substr throws. At either end one
// of the two pieces is empty, so feeding an empty chunk before or after the page is covered as
// well.
std::vector<std::string> readPage(const std::string& input, size_t cut) {
  TokenLog log;
  html5::PageTokenizer page(log);
  page.feed(std::string_view(input).substr(0, cut));
  page.feed(std::string_view(input).substr(cut));
  page.finish();
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
  // compile in a function that returns one.
  EXPECT_EQ(log.endOfFileCount, 1);
  return log.lines;
}

// Many inputs carry a probe that reads differently by state. An <a> is a StartTag in markup but
// stays in the Character line in text. <![CDATA[x]]> gives "Character x" in foreign content but
// "Comment [CDATA[x]]" in HTML. Such a comment ends at the first ">", so <![CDATA[<a>]]> gives the
// comment "[CDATA[<a" and then the text "]]>". To add a case, put a probe after the tag whose
// effect is in question, and write tag names in lower case in the tokens, as with foreignobject.
const std::vector<PageCase> kPageCases = {
    {"title is text",
     "<title><a href=x></title><a>",
     {"StartTag title", "Character <a href=x>", "EndTag title", "StartTag a"}},
    {"textarea is text without its first line feed",
     "<textarea>\n\n<a></TEXTAREA>",
     {"StartTag textarea", "Character \n<a>", "EndTag textarea"}},
    {"only the last start tag's end closes",
     "<title>a</titlex></b></title>",
     {"StartTag title", "Character a</titlex></b>", "EndTag title"}},
    {"references count in rcdata",
     "<title>&amp;&lt;</title>",
     {"StartTag title", "Character &<", "EndTag title"}},
    {"style is raw text",
     "<style>a<b>&amp;</style>",
     {"StartTag style", "Character a<b>&amp;", "EndTag style"}},
    {"xmp is raw text", "<xmp><a></xmp>", {"StartTag xmp", "Character <a>", "EndTag xmp"}},
    {"iframe is raw text", "<iframe><a></iframe>", {"StartTag iframe", "Character <a>", "EndTag iframe"}},
    {"noembed is raw text",
     "<noembed><a></noembed>",
     {"StartTag noembed", "Character <a>", "EndTag noembed"}},
    {"noframes is raw text",
     "<noframes><a></noframes>",
     {"StartTag noframes", "Character <a>", "EndTag noframes"}},
    {"script is script data",
     "<script>if (a<b) x = '<a href=y>'</script><a>",
     {"StartTag script", "Character if (a<b) x = '<a href=y>'", "EndTag script", "StartTag a"}},
    {"an escaped script hides its end tag",
     "<script><!--<script></script>x</script>",
     {"StartTag script", "Character <!--<script></script>x", "EndTag script"}},
    {"plaintext runs to the end",
     "<plaintext><a></plaintext>",
     {"StartTag plaintext", "Character <a></plaintext>"}},
    {"noscript is markup",
     "<noscript><a href=x></noscript>",
     {"StartTag noscript", "StartTag a [href=x]", "EndTag noscript"}},
    {"pre drops its first line feed", "<pre>\nx</pre>", {"StartTag pre", "Character x", "EndTag pre"}},
    {"CDATA in HTML is a comment", "<![CDATA[<a>]]>", {"Comment [CDATA[<a", "Character ]]>"}},
    {"CDATA in svg is text", "<svg><![CDATA[<a>]]></svg>", {"StartTag svg", "Character <a>", "EndTag svg"}},
    {"CDATA in math is text", "<math><![CDATA[x]]>", {"StartTag math", "Character x"}},
    {"a self-closed svg opens nothing", "<svg/><![CDATA[x]]>", {"StartTag svg /", "Comment [CDATA[x]]"}},
    {"svg title is markup",
     "<svg><title><a></title>",
     {"StartTag svg", "StartTag title", "StartTag a", "EndTag title"}},
    {"svg script is markup",
     "<svg><script><a></script>",
     {"StartTag svg", "StartTag script", "StartTag a", "EndTag script"}},
    {"svg desc reads CDATA", "<svg><desc><![CDATA[x]]>", {"StartTag svg", "StartTag desc", "Character x"}},
    {"foreignObject reads HTML",
     "<svg><foreignObject><textarea><a></textarea>",
     {"StartTag svg", "StartTag foreignobject", "StartTag textarea", "Character <a>", "EndTag textarea"}},
    {"HTML in foreignObject reads no CDATA",
     "<svg><foreignObject><div><![CDATA[x]]>",
     {"StartTag svg", "StartTag foreignobject", "StartTag div", "Comment [CDATA[x]]"}},
    {"mi reads HTML",
     "<math><mi><title><a></title>",
     {"StartTag math", "StartTag mi", "StartTag title", "Character <a>", "EndTag title"}},
    {"annotation-xml for HTML reads HTML",
     "<math><annotation-xml encoding=Text/HTML><style><a></style>",
     {"StartTag math", "StartTag annotation-xml [encoding=Text/HTML]", "StartTag style", "Character <a>",
      "EndTag style"}},
    {"other annotation-xml is foreign",
     "<math><annotation-xml><style><a></style>",
     {"StartTag math", "StartTag annotation-xml", "StartTag style", "StartTag a", "EndTag style"}},
    {"a breakout tag leaves svg",
     "<svg><g><p><![CDATA[x]]>",
     {"StartTag svg", "StartTag g", "StartTag p", "Comment [CDATA[x]]"}},
    {"font with color leaves svg",
     "<svg><font color=red><title>x</title>",
     {"StartTag svg", "StartTag font [color=red]", "StartTag title", "Character x", "EndTag title"}},
    {"plain font stays in svg",
     "<svg><font><title><a>",
     {"StartTag svg", "StartTag font", "StartTag title", "StartTag a"}},
    {"svg end tag closes it",
     "<svg><g></svg><![CDATA[x]]>",
     {"StartTag svg", "StartTag g", "EndTag svg", "Comment [CDATA[x]]"}},
    {"an outer end tag closes svg",
     "<div><svg><g></div><![CDATA[x]]>",
     {"StartTag div", "StartTag svg", "StartTag g", "EndTag div", "Comment [CDATA[x]]"}},
    {"svg inside HTML inside svg",
     "<svg><foreignObject><svg></svg><![CDATA[x]]>",
     {"StartTag svg", "StartTag foreignobject", "StartTag svg", "EndTag svg", "Character x"}},
};

// Each cut is compared with the fixed expected tokens, not with an unsplit reading, so a mistake
// common to all the splits still fails. This matters most where the cut falls inside a tag name,
// an end tag or a CDATA marker, since the page tokenizer then has to carry its state from one feed
// to the next.
TEST(PageTokenizer, SwitchesStatesAsTheTreeBuilderDoesWhereverThePageIsSplit) {
  for (const PageCase& test : kPageCases) {
    // Names the case in a failure, since the assertion below reports only the offset.
    SCOPED_TRACE(test.name);
    // The bound is inclusive: the last round feeds the whole page and then an empty piece.
    for (size_t cut = 0; cut <= test.input.size(); ++cut) {
      std::vector<std::string> tokens = readPage(test.input, cut);
      // A fatal assertion leaves the whole test at the first mismatch, so later cuts and later
      // cases do not run until that one passes.
      ASSERT_EQ(tokens, test.tokens) << "split at " << cut;
    }
  }
}

}  // namespace
}  // namespace scrap::test
