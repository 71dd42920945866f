// The link extractor: base URL, template contents, foreign content, and the
// order of links whose text is still being read.
#include "links/extractor.hpp"

#include <algorithm>
#include <string>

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
  // A font tag breaks out only with a color, face or size attribute; a bare one stays foreign
  // content.
  return tag.name == "font" && (tag.find("color") || tag.find("face") || tag.find("size"));
}

// Elements of svg and math whose content is HTML again.
bool isIntegrationPoint(std::string_view name) {
  return name == "foreignobject" || name == "desc" || name == "title" || name == "mi" || name == "mo" ||
         name == "mn" || name == "ms" || name == "mtext" || name == "annotation-xml";
}

// Links handed on whose strings are kept for the next ones.
constexpr size_t kSpares = 4;

}  // namespace

LinkExtractor::LinkExtractor(std::optional<url::Url> pageUrl, bool wantText, LinkListener& listener)
    : page_(std::move(pageUrl)), wantText_(wantText), listener_(listener) {}

void LinkExtractor::setEncoding(Encoding encoding) {
  resolver_.setEncoding(encoding);
}

// Keeps foreign_ as a stack, innermost element last. With the stack empty or an integration point
// on top, a tag counts as HTML unless it is svg or math itself; otherwise it is foreign, unless it
// breaks out. Self-closing tags are not pushed, as no end tag would take them off again.
bool LinkExtractor::startsHtmlElement(const html5::StartTag& tag) {
  bool entering = tag.name == "svg" || tag.name == "math";
  if (foreign_.empty() || isIntegrationPoint(foreign_.back())) {
    if (entering && !tag.selfClosing) foreign_.emplace_back(tag.name);
    return !entering;
  }
  if (breaksOutOfForeignContent(tag)) {
    // A breakout leaves all the nested foreign elements at once, not just the innermost.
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
    // Comes before the href check, so an `a` without href also ends the open link.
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
    // Set before the href is resolved: if that fails, later base tags are still ignored and the
    // page's URL stays the base. As documentBase_ is assigned at most once, base pointers already
    // handed out keep their meaning.
    baseFound_ = true;
    url::Url resolved;
    if (resolver_.resolve(resolved, href->value, base())) documentBase_ = std::move(resolved);
  }
}

void LinkExtractor::endTag(std::string_view name) {
  if (!foreign_.empty()) {
    auto open = std::find(foreign_.rbegin(), foreign_.rend(), name);
    if (open != foreign_.rend()) {
      // Unclosed elements inside the matched one go with it: with svg, g, path open, an end tag
      // for g leaves only svg. A reverse iterator's base() lies one past its element, hence the
      // prev.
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
  // Looks at neither foreign_ nor templateDepth_, so text inside an svg or template within the
  // link counts too.
  if (open_) open_->text.append(text);
}

void LinkExtractor::endOfFile() {
  closeOpenLink();
}

void LinkExtractor::addLink(LinkTag tag, std::string_view href, std::string_view text) {
  if (!wantText_) {
    listener_.link(Link{tag, href, {}, base()});
    return;
  }
  // open_ points into this deque, whose elements stay in place while others are added at the back
  // or removed at the front.
  Pending& link = pending_.emplace_back();
  if (!spare_.empty()) {
    // The spare brings its old values along, so every field is set anew below.
    link = std::move(spare_.back());
    spare_.pop_back();
  }
  link.tag = tag;
  link.href.assign(href);
  link.text.clear();
  link.base = base();
  link.complete = tag == LinkTag::area;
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
  // Stops at the first incomplete link: for an open `a` followed by two areas nothing goes out
  // until the `a` closes, then all three do.
  while (!pending_.empty() && pending_.front().complete) {
    Pending& link = pending_.front();
    // The views point into the pending entry, so it may be moved to the spares only after this
    // call.
    listener_.link(Link{link.tag, link.href, link.text.view(), link.base});
    if (spare_.size() < kSpares) spare_.push_back(std::move(link));
    pending_.pop_front();
  }
}

}  // namespace scrap::links
