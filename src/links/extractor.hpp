// The links of a page, read from its tokens as a browser's document.links
// holds them: every `a` and `area` start tag with an href attribute, in the
// order of the page, each start tag once, except inside <template> contents
// and inside svg or math (whose `a` is no HTML link).
//
// Each href is resolved against the page's base URL: the URL of the page,
// or the href of the first <base> that has one, resolved against the page's
// URL (a <base href> that does not parse is passed over). A base counts from
// where it stands: links are handed on as they are read, so those before it
// keep the page's URL as their base. On a page in a legacy encoding, the
// query of an http, https, ftp or file link is written in that encoding
// (encoding/query_encoder.hpp), as browsers write it.
//
// With text wanted, an `a` is handed on when its text is complete: at its end
// tag, at the next `a` start tag, or at the end of the page. Its text is
// every character token up to there, white space folded (link_text.hpp);
// an `area` has its alt attribute as text. Links after an open `a` wait for
// it, so the order stays the page's.
//
//   LinkExtractor extractor(pageUrl, true, listener);
//   html5::PageTokenizer tokenizer(extractor);
//   tokenizer.feed(text); tokenizer.finish();  // listener.link(...) for each link
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/labels.hpp"
#include "encoding/query_encoder.hpp"
#include "html5/tokens.hpp"
#include "links/link_text.hpp"
#include "url/url.hpp"

namespace scrap::links {

enum class LinkTag { a, area };

// One link as it is handed on; the views are valid during the call.
struct Link {
  LinkTag tag;
  std::string_view href;  // the attribute value, references decoded
  std::string_view text;  // empty unless text is wanted
  const url::Url* url;    // the resolved URL; nullptr when the href does not parse
};

class LinkListener {
 public:
  virtual ~LinkListener() = default;
  virtual void link(const Link& link) = 0;
};

class LinkExtractor : public html5::TokenSink {
 public:
  // `pageUrl` is none when the page's own URL is no URL; then only absolute
  // hrefs resolve.
  LinkExtractor(std::optional<url::Url> pageUrl, bool wantText, LinkListener& listener);

  // The page's encoding, before its first token.
  void setEncoding(Encoding encoding);

  void startTag(const html5::StartTag& tag) override;
  void endTag(std::string_view name) override;
  void characters(std::string_view text) override;
  void comment(std::string_view) override {}
  void doctype(const html5::Doctype&) override {}
  void endOfFile() override;

  // The base URL links are resolved against now.
  const url::Url* base() const { return base_ ? &*base_ : nullptr; }

 private:
  struct Pending {
    LinkTag tag;
    std::string href;
    LinkText text;
    std::optional<url::Url> url;
    bool complete;
  };

  // Whether the start tag is an HTML element, keeping track of svg and math.
  bool startsHtmlElement(const html5::StartTag& tag);
  // Parses the href against `base` into `out`; false when it is no URL.
  bool resolve(url::Url& out, std::string_view href, const url::Url* base);
  void addLink(LinkTag tag, std::string_view href, std::string_view text);
  void closeOpenLink();
  void handOnCompleted();

  std::optional<url::Url> base_;
  bool wantText_;
  LinkListener& listener_;
  bool baseFound_ = false;
  size_t templateDepth_ = 0;
  std::vector<std::string> foreign_;            // the open svg and math elements and those inside them
  std::deque<Pending> pending_;                 // with text wanted: links not handed on yet, in order
  Pending* open_ = nullptr;                     // the `a` whose text is being read
  url::Url scratch_;                            // the resolved URL of a link handed on at once
  std::unique_ptr<QueryEncoder> queryEncoder_;  // none when queries are UTF-8
  std::string rewritten_;                       // an href with its query in the page's encoding
};

}  // namespace scrap::links
