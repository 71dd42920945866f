// The HTML tree builder: page text in, document tree out.
//
// It is lenient and simple, not the browser algorithm: elements nest as the
// start and end tags say; void tags take no children; a few start tags close
// the open element implicitly (a `li` closes an open `li`, a `tr` an open
// `td`, ...); a mismatched end tag closes the current element only. Malformed
// markup never makes it fail; each irregularity becomes a message
// "fileName(line, column) Error: ..." in an error list.
//
// The tree is built in the Document that holds the page text: texts, tags,
// attribute names and values are views of the page wherever the markup gave
// them unchanged, and copies in the Document's arena otherwise. Text events
// in a row (text, whitespace, decoded references, with events between them
// that leave no node) make one text node where that copies no more bytes
// than a node takes; the text is the same as with a node per event, so
// everything printed or searched is too.
//
// Nesting is followed by recursion, one pair of frames per open element, so
// a page nested deeper than the call-depth limit ends with the depth report.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/errors.hpp"
#include "tree/node.hpp"

namespace scrap {

// The file name that error messages name when none is given.
inline constexpr std::string_view kDefaultHtmlFileName = "unknown_html_doc";

// Builds the tree of `doc.page()` in `doc` and returns its root: the single
// top-level node when there is exactly one, otherwise an element "document"
// holding the top-level nodes. Irregularities are not reported.
XmlNode parseHtml(Document& doc, CallSite site = {});

// The same, appending a message for each irregularity to `errors`, with
// `fileName` as the name in the messages.
XmlNode parseHtml(Document& doc, std::string_view fileName, std::vector<std::string>& errors,
                  CallSite site = {});

}  // namespace scrap
