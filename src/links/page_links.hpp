// One page's way through the links mode, in pieces as its body arrives:
// bytes decoded to UTF-8 (encoding/), read by the page tokenizer (html5/),
// the links picked out and resolved (extractor.hpp) and written as lines
// (link_writer.hpp). Nothing holds the whole page. Once a page has proved
// large, its lines are made on threads of their own (link_pipeline.hpp)
// while the tokenizer reads on; they come out in the same order.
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
#include "links/link_pipeline.hpp"
#include "links/link_writer.hpp"
#include "url/url.hpp"

namespace scrap::links {

class PageLinks {
 public:
  // `pageUrl` is the URL the page came from (after redirects); `contentType`
  // the response's Content-Type value, empty when it had none. With
  // `writeLines`, lines made on worker threads come to it in blocks.
  PageLinks(std::string_view pageUrl, std::string_view contentType, ListOptions options, LineWriter writeLine,
            LinesWriter writeLines = {});

  void feed(std::string_view bytes);
  void finish();
  // After a failure: the lines of the links read so far are written, and
  // whatever fails on the way is passed over (the page has failed already).
  void writeReadLinks();

 private:
  // Tells the extractor the page's encoding once the decoder has chosen it,
  // before the first text reaches the tokenizer.
  void passEncoding();
  void tokenize();

  // Each link to the writer, or to the pipeline once there is one.
  struct Route : LinkListener {
    LinkWriter& writer;
    std::optional<LinkPipeline>& pipeline;
    Route(LinkWriter& w, std::optional<LinkPipeline>& p) : writer(w), pipeline(p) {}
    void link(const Link& link) override { pipeline ? pipeline->link(link) : writer.link(link); }
  };

  ListOptions options_;
  std::optional<url::Url> page_;
  std::string pageHref_;
  LineWriter writeLine_;
  LinesWriter writeLines_;
  PageDecoder decoder_;
  LinkWriter writer_;
  std::optional<LinkPipeline> pipeline_;  // before the extractor, whose bases it reads, ends
  Route route_;
  LinkExtractor extractor_;
  html5::PageTokenizer tokenizer_;
  std::string text_;  // the UTF-8 of the last piece
  bool encodingPassed_ = false;
  size_t tokenized_ = 0;     // bytes of text so far
  bool sequential_ = false;  // no threads could be started for the pipeline
};

}  // namespace scrap::links
