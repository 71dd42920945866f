// One page's way through the links mode, in pieces as its body arrives:
// bytes decoded to UTF-8 (encoding/), read by the page tokenizer (html5/),
// the links picked out and resolved (extractor.hpp) and written as lines
// (link_writer.hpp). Nothing holds the whole page.
//
//   PageLinks page("https://example.org/", "text/html; charset=utf-8", {}, writeLine);
//   page.feed(piece);  // any number of times
//   page.finish();
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "encoding/page_decoder.hpp"
#include "html5/page_tokenizer.hpp"
#include "links/extractor.hpp"
#include "links/link_writer.hpp"
#include "url/url.hpp"

namespace scrap::links {

class PageLinks {
 public:
  // `pageUrl` is the URL the page came from (after redirects); `contentType`
  // the response's Content-Type value, empty when it had none.
  PageLinks(std::string_view pageUrl, std::string_view contentType, ListOptions options,
            LineWriter writeLine);

  void feed(std::string_view bytes);
  void finish();

 private:
  // Tells the extractor the page's encoding once the decoder has chosen it,
  // before the first text reaches the tokenizer.
  void passEncoding();

  std::optional<url::Url> page_;
  PageDecoder decoder_;
  LinkWriter writer_;
  LinkExtractor extractor_;
  html5::PageTokenizer tokenizer_;
  std::string text_;  // the UTF-8 of the last piece
  bool encodingPassed_ = false;
};

}  // namespace scrap::links
