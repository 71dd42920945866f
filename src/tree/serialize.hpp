// The markup text of a node, as the search prints elements.
//
// Text is escaped (& < > " ' as entities), attribute values likewise except
// the apostrophe, attributes come in their table's walk order. Line breaks and
// indentation (2 blanks a level) are added only inside elements whose
// children are all non-text: an element holding any text, verbatim text or
// entity child is written exactly as stored, whitespace included.
#pragma once

#include <string>
#include <string_view>

#include "runtime/errors.hpp"
#include "tree/node.hpp"

namespace scrap {

// The text form of the node and everything below it; an absent node gives "".
std::string toString(XmlNode n, CallSite site = {});
// The same, appended to `out`, so one buffer can serve many nodes.
void addToString(std::string& out, XmlNode n, CallSite site = {});

// The writer behind both: appends `n` at indentation `indent` (blanks) with
// the step `indWidth`; `addNewLines` allows line feeds; `lastNodeIsText`
// tells that the sibling written just before was a text node.
void addImpl(std::string& result, XmlNode n, int indent, int indWidth, bool addNewLines, bool lastNodeIsText,
             CallSite site = {});

// Text escaping: & < > " ' become &amp; &lt; &gt; &quot; &apos;.
void addEscaped(std::string& result, std::string_view s);
// Attribute-value escaping: the same without the apostrophe.
void addEscapedAttr(std::string& result, std::string_view s);
// A line feed when `addNewLines`, then `indent` blanks.
void addIndent(std::string& result, int indent, bool addNewLines);

}  // namespace scrap
