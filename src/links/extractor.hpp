// The links of a page, read from its tokens as a browser's document.links
// holds them: every `a` and `area` start tag with an href attribute, in the
// order of the page, each start tag once, except inside <template> contents
// and inside svg or math (whose `a` is no HTML link).
//
// Each link comes with the base URL its href is resolved against
// (link_resolver.hpp): the URL of the page, or the href of the first <base>
// that has one, resolved against the page's URL (a <base href> that does not
// parse is passed over). A base counts from where it stands: links before it
// keep the page's URL as their base.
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
//
// The bases live as long as the extractor, so a link's base pointer may be
// kept after the call.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/labels.hpp"
#include "html5/tokens.hpp"
#include "links/link_resolver.hpp"
#include "links/link_text.hpp"
#include "url/url.hpp"

namespace scrap::links {

enum class LinkTag : uint8_t { a, area };

// One link as it is handed on; the views are valid during the call.
struct Link {
  LinkTag tag;
  std::string_view href;  // the attribute value, references decoded
  std::string_view text;  // empty unless text is wanted
  const url::Url* base;   // what the href is resolved against; nullptr when there is none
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
  const url::Url* base() const {
    if (documentBase_) return &*documentBase_;
    return page_ ? &*page_ : nullptr;
  }

 private:
  struct Pending {
    LinkTag tag = LinkTag::a;
    std::string href;
    LinkText text;
    const url::Url* base = nullptr;
    bool complete = false;
  };

  // Whether the start tag is an HTML element, keeping track of svg and math.
  bool startsHtmlElement(const html5::StartTag& tag);
  void addLink(LinkTag tag, std::string_view href, std::string_view text);
  void closeOpenLink();
  void handOnCompleted();

  std::optional<url::Url> page_;
  std::optional<url::Url> documentBase_;  // the first <base href>, once it resolves
  bool wantText_;
  LinkListener& listener_;
  bool baseFound_ = false;
  size_t templateDepth_ = 0;
  std::vector<std::string> foreign_;  // the open svg and math elements and those inside them
  std::deque<Pending> pending_;       // with text wanted: links not handed on yet, in order
  std::vector<Pending> spare_;        // handed on, kept for their strings' room
  Pending* open_ = nullptr;           // the `a` whose text is being read
  LinkResolver resolver_;             // for the <base href>
};

}  // namespace scrap::links
