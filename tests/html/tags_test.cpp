#include "html/tags.hpp"

#include <gtest/gtest.h>

#include <string>

namespace scrap {
namespace {

TEST(TagCodes, FollowTheFixedOrderOfNames) {
  const char* names[] = {
      "a",          "abbr",     "acronym", "address",  "applet",  "area",     "article",  "aside",
      "audio",      "b",        "base",    "bdi",      "bdo",     "basefont", "big",      "blockquote",
      "body",       "br",       "button",  "canvas",   "caption", "center",   "cite",     "code",
      "col",        "colgroup", "command", "datalist", "dd",      "del",      "details",  "dfn",
      "dialog",     "div",      "dir",     "dl",       "dt",      "em",       "embed",    "fieldset",
      "figcaption", "figure",   "font",    "footer",   "form",    "frame",    "frameset", "h1",
      "h2",         "h3",       "h4",      "h5",       "h6",      "head",     "header",   "hgroup",
      "html",       "hr",       "i",       "iframe",   "img",     "input",    "ins",      "isindex",
      "kbd",        "keygen",   "label",   "legend",   "li",      "link",     "map",      "mark",
      "menu",       "meta",     "meter",   "nav",      "nobr",    "noframes", "noscript", "object",
      "ol",         "optgroup", "option",  "output",   "p",       "param",    "pre",      "progress",
      "q",          "rp",       "rt",      "ruby",     "s",       "samp",     "script",   "section",
      "select",     "small",    "source",  "span",     "strike",  "strong",   "style",    "sub",
      "summary",    "sup",      "table",   "tbody",    "td",      "textarea", "tfoot",    "th",
      "thead",      "time",     "title",   "tr",       "track",   "tt",       "u",        "ul",
      "var",        "video",    "wbr",
  };
  ASSERT_EQ(std::size(names), size_t{kTagCount});
  for (int code = 1; code <= kTagCount; ++code) {
    EXPECT_EQ(toHtmlTag(names[code - 1]), code) << names[code - 1];
    EXPECT_EQ(tagName(static_cast<TagCode>(code)), names[code - 1]);
  }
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

TEST(TagRules, VoidTagsAndImpliedEnds) {
  int voids = 0;
  for (int code = 0; code <= kTagCount; ++code)
    voids += isVoidTag(static_cast<TagCode>(code));
  EXPECT_EQ(voids, 14);
  for (TagCode c : {tagArea, tagBase, tagBasefont, tagBr, tagCol, tagFrame, tagHr, tagImg, tagIsindex,
                    tagLink, tagMeta, tagParam, tagSource, tagWbr})
    EXPECT_TRUE(isVoidTag(c)) << tagName(c);
  for (TagCode c : {tagInput, tagEmbed, tagKeygen, tagTrack, tagUnknown})
    EXPECT_FALSE(isVoidTag(c)) << tagName(c);

  // Every (open, start) pair that closes, and nothing else.
  std::string closing;
  for (int open = 0; open <= kTagCount; ++open) {
    auto o = static_cast<TagCode>(open);
    EXPECT_EQ(hasImpliedEnds(o), [&] {
      for (int s = 0; s <= kTagCount; ++s)
        if (isImpliedEnd(o, static_cast<TagCode>(s))) return true;
      return false;
    }());
    for (int start = 0; start <= kTagCount; ++start) {
      auto s = static_cast<TagCode>(start);
      if (isImpliedEnd(o, s)) closing += std::string(tagName(o)) + "<" + std::string(tagName(s)) + " ";
    }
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
