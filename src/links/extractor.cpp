// The link extractor: base URL, template contents, foreign content, and the
// order of links whose text is still being read.
#include "links/extractor.hpp"

#include <algorithm>
#include <string>

#include "runtime/errors.hpp"

namespace scrap::links {
namespace {

// The tags that end svg and math content when they start inside it.
bool breaksOutOfForeignContent(const html5::StartTag& tag) {
  static constexpr std::string_view kBreakouts[] = {
      "b",     "big",   "blockquote", "body",   "br",   "center", "code",  "dd", "div",  "dl",   "dt",
      "em",    "embed", "h1",         "h2",     "h3",   "h4",     "h5",    "h6", "head", "hr",   "i",
      "img",   "li",    "listing",    "menu",   "meta", "nobr",   "ol",    "p",  "pre",  "ruby", "s",
      "small", "span",  "strong",     "strike", "sub",  "sup",    "table", "tt", "u",    "ul",   "var",
  };
  if (std::find(std::begin(kBreakouts), std::end(kBreakouts), tag.name) != std::end(kBreakouts)) return true;
  return tag.name == "font" && (tag.find("color") || tag.find("face") || tag.find("size"));
}

// Elements of svg and math whose content is HTML again.
bool isIntegrationPoint(std::string_view name) {
  return name == "foreignobject" || name == "desc" || name == "title" || name == "mi" || name == "mo" ||
         name == "mn" || name == "ms" || name == "mtext" || name == "annotation-xml";
}

// Parses the href into `out`; false when it is no URL. A host name that
// needs the IDNA library, when that cannot be loaded, ends the run: every
// such link would otherwise be printed as if it were no URL.
bool parse(url::Url& out, std::string_view href, const url::Url* base) {
  url::Failure failure = url::parseInto(out, href, base);
  if (failure == url::Failure::idnaUnavailable) raise(LibraryError(std::string(url::describe(failure))));
  return failure == url::Failure::none;
}

bool isAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

LinkExtractor::LinkExtractor(std::optional<url::Url> pageUrl, bool wantText, LinkListener& listener)
    : base_(std::move(pageUrl)), wantText_(wantText), listener_(listener) {}

void LinkExtractor::setEncoding(Encoding encoding) {
  if (QueryEncoder::writesQueries(encoding)) queryEncoder_ = std::make_unique<QueryEncoder>(encoding);
}

bool LinkExtractor::resolve(url::Url& out, std::string_view href, const url::Url* base) {
  if (!parse(out, href, base)) return false;
  if (!queryEncoder_ || !out.isSpecial() || out.scheme() == "ws" || out.scheme() == "wss") return true;
  // The URL's query is the href's when the href has one: from its first "?"
  // up to a "#".
  size_t hash = href.find('#');
  size_t question = href.substr(0, hash).find('?');
  if (question == std::string_view::npos) return true;
  std::string_view query =
      href.substr(question + 1, hash == std::string_view::npos ? hash : hash - question - 1);
  if (isAscii(query)) return true;
  rewritten_.assign(href.substr(0, question + 1));
  queryEncoder_->encode(query, rewritten_);
  if (hash != std::string_view::npos) rewritten_.append(href.substr(hash));
  return parse(out, rewritten_, base);
}

bool LinkExtractor::startsHtmlElement(const html5::StartTag& tag) {
  bool entering = tag.name == "svg" || tag.name == "math";
  if (foreign_.empty() || isIntegrationPoint(foreign_.back())) {
    if (entering && !tag.selfClosing) foreign_.emplace_back(tag.name);
    return !entering;
  }
  if (breaksOutOfForeignContent(tag)) {
    foreign_.clear();
    return true;
  }
  if (!tag.selfClosing) foreign_.emplace_back(tag.name);
  return false;
}

void LinkExtractor::startTag(const html5::StartTag& tag) {
  if (!startsHtmlElement(tag)) return;
  if (tag.name == "template") {
    ++templateDepth_;
    return;
  }
  if (templateDepth_ > 0) return;
  if (tag.name == "a") {
    closeOpenLink();
    if (const html5::Attribute* href = tag.find("href")) addLink(LinkTag::a, href->value, {});
    return;
  }
  if (tag.name == "area") {
    if (const html5::Attribute* href = tag.find("href")) {
      const html5::Attribute* alt = tag.find("alt");
      addLink(LinkTag::area, href->value, alt ? alt->value : std::string_view());
    }
    return;
  }
  if (tag.name == "base" && !baseFound_) {
    const html5::Attribute* href = tag.find("href");
    if (!href) return;
    baseFound_ = true;
    url::Url resolved;
    if (resolve(resolved, href->value, base())) base_ = std::move(resolved);
  }
}

void LinkExtractor::endTag(std::string_view name) {
  if (!foreign_.empty()) {
    auto open = std::find(foreign_.rbegin(), foreign_.rend(), name);
    if (open != foreign_.rend()) {
      foreign_.erase(std::prev(open.base()), foreign_.end());
      return;
    }
    if (!isIntegrationPoint(foreign_.back())) return;
  }
  if (name == "template") {
    if (templateDepth_ > 0) --templateDepth_;
    return;
  }
  if (name == "a" && templateDepth_ == 0) closeOpenLink();
}

void LinkExtractor::characters(std::string_view text) {
  if (open_) open_->text.append(text);
}

void LinkExtractor::endOfFile() {
  closeOpenLink();
}

void LinkExtractor::addLink(LinkTag tag, std::string_view href, std::string_view text) {
  if (!wantText_) {
    bool parsed = resolve(scratch_, href, base());
    listener_.link(Link{tag, href, {}, parsed ? &scratch_ : nullptr});
    return;
  }
  Pending& link =
      pending_.emplace_back(Pending{tag, std::string(href), {}, std::nullopt, tag == LinkTag::area});
  url::Url resolved;
  if (resolve(resolved, href, base())) link.url = std::move(resolved);
  if (tag == LinkTag::area) {
    link.text.append(text);
  } else {
    open_ = &link;
  }
  handOnCompleted();
}

void LinkExtractor::closeOpenLink() {
  if (!open_) return;
  open_->complete = true;
  open_ = nullptr;
  handOnCompleted();
}

void LinkExtractor::handOnCompleted() {
  while (!pending_.empty() && pending_.front().complete) {
    Pending& link = pending_.front();
    listener_.link(Link{link.tag, link.href, link.text.view(), link.url ? &*link.url : nullptr});
    pending_.pop_front();
  }
}

}  // namespace scrap::links
