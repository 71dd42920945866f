// The page tokenizer with the state switches of a browser's tree builder,
// for readers that want a page's tokens without its tree.
//
// After a start tag in HTML content it switches the tokenizer as the tree
// builder would: title and textarea to rcdata; style, xmp, iframe, noembed
// and noframes to rawtext; script to script data; plaintext to plaintext for
// the rest of the page. noscript is read as markup (scripting is off). Inside
// svg and math it keeps a small stack of open elements, so that CDATA
// sections are read only in foreign content, the HTML integration points
// (foreignObject, desc, title, annotation-xml for HTML) and MathML text
// integration points read HTML again, and the tags that break out of foreign
// content (div, p, b, ...) close it.
//
//   PageTokenizer page(sink);
//   page.feed(chunk);  // any number of times, split anywhere
//   page.finish();
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "html5/tokenizer.hpp"

namespace scrap::html5 {

class PageTokenizer {
 public:
  explicit PageTokenizer(TokenSink& sink, TokenizerLimits limits = {});
  ~PageTokenizer();

  PageTokenizer(const PageTokenizer&) = delete;
  PageTokenizer& operator=(const PageTokenizer&) = delete;

  void feed(std::string_view chunk);
  void finish();

 private:
  class Driver;
  std::unique_ptr<Driver> driver_;
};

}  // namespace scrap::html5
