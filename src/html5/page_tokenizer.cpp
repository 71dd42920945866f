// The tree builder's state switches over the page tokenizer, with a small
// stack of open elements for foreign content (svg, math) in place of a tree.
#include "html5/page_tokenizer.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace scrap::html5 {

namespace {

enum class Namespace : uint8_t { html, svg, math };

struct OpenElement {
  Namespace space;
  bool integrationPoint;      // reads HTML start tags (foreignObject, desc, title, annotation-xml for HTML)
  bool textIntegrationPoint;  // mi, mo, mn, ms, mtext: reads HTML but for mglyph and malignmark
  std::string name;
};

// Deeper foreign content than this is read as if its elements were not
// pushed; pages never nest so deep, and the stack stays small.
constexpr size_t kMaxOpenElements = 1024;

template <size_t n>
bool isOneOf(std::string_view name, const std::array<std::string_view, n>& sorted) {
  return std::binary_search(sorted.begin(), sorted.end(), name);
}

// The start tags that leave foreign content for HTML.
constexpr std::array<std::string_view, 44> kBreakoutTags = {
    "b",     "big",   "blockquote", "body",   "br",   "center", "code",  "dd", "div",  "dl",   "dt",
    "em",    "embed", "h1",         "h2",     "h3",   "h4",     "h5",    "h6", "head", "hr",   "i",
    "img",   "li",    "listing",    "menu",   "meta", "nobr",   "ol",    "p",  "pre",  "ruby", "s",
    "small", "span",  "strike",     "strong", "sub",  "sup",    "table", "tt", "u",    "ul",   "var",
};

// HTML elements that hold no content and so are never open.
constexpr std::array<std::string_view, 19> kVoidTags = {
    "area", "base",  "basefont", "bgsound", "br",   "col",   "embed",  "frame", "hr",  "image",
    "img",  "input", "keygen",   "link",    "meta", "param", "source", "track", "wbr",
};

// Whether an HTML end tag stops at this open element without closing it:
// the foreign elements that bound a scope.
bool boundsScope(const OpenElement& element) {
  return element.space != Namespace::html && (element.integrationPoint || element.textIntegrationPoint);
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

class PageTokenizer::Driver : public TokenSink {
 public:
  Driver(TokenSink& sink, TokenizerLimits limits) : sink_(sink), tokenizer_(*this, limits) {}

  Tokenizer& tokenizer() { return tokenizer_; }

  void startTag(const StartTag& tag) override {
    dropLineFeed_ = false;
    if (!open_.empty() && !readsHtml(tag)) {
      if (!breaksOut(tag)) {
        startForeign(tag, open_.back().space);
        sink_.startTag(tag);
        return;
      }
      popForeign();
    }
    startHtml(tag);
    updateCdata();
    sink_.startTag(tag);
  }

  void endTag(std::string_view name) override {
    dropLineFeed_ = false;
    if (!open_.empty()) {
      if (open_.back().space == Namespace::html) {
        endHtml(name);
      } else if (name == "br" || name == "p") {
        popForeign();
        endHtml(name);
      } else {
        endForeign(name);
      }
      updateCdata();
    }
    sink_.endTag(name);
  }

  void characters(std::string_view text) override {
    if (dropLineFeed_ && !text.empty()) {
      dropLineFeed_ = false;
      if (text.front() == '\n') text.remove_prefix(1);
      if (text.empty()) return;
    }
    sink_.characters(text);
  }

  void comment(std::string_view text) override {
    dropLineFeed_ = false;
    sink_.comment(text);
  }
  void doctype(const Doctype& doctype) override {
    dropLineFeed_ = false;
    sink_.doctype(doctype);
  }
  void endOfFile() override { sink_.endOfFile(); }

 private:
  // Whether the current node, foreign, still hands this start tag to the
  // HTML rules.
  bool readsHtml(const StartTag& tag) const {
    const OpenElement& current = open_.back();
    if (current.space == Namespace::html || current.integrationPoint) return true;
    if (current.textIntegrationPoint) return tag.name != "mglyph" && tag.name != "malignmark";
    return current.space == Namespace::math && current.name == "annotation-xml" && tag.name == "svg";
  }

  // Closes the foreign elements down to one that reads HTML.
  void popForeign() {
    while (!open_.empty() && open_.back().space != Namespace::html && !open_.back().integrationPoint &&
           !open_.back().textIntegrationPoint)
      open_.pop_back();
  }

  static bool breaksOut(const StartTag& tag) {
    if (tag.name == "font")
      return tag.find("color") != nullptr || tag.find("face") != nullptr || tag.find("size") != nullptr;
    return isOneOf(tag.name, kBreakoutTags);
  }

  void push(Namespace space, std::string_view name, bool integrationPoint, bool textIntegrationPoint) {
    if (open_.size() < kMaxOpenElements)
      open_.push_back({space, integrationPoint, textIntegrationPoint, std::string(name)});
  }

  void startForeign(const StartTag& tag, Namespace space) {
    if (tag.selfClosing) return;
    bool integrationPoint = false, textIntegrationPoint = false;
    if (space == Namespace::svg) {
      integrationPoint = tag.name == "foreignobject" || tag.name == "desc" || tag.name == "title";
    } else {
      textIntegrationPoint =
          tag.name == "mi" || tag.name == "mo" || tag.name == "mn" || tag.name == "ms" || tag.name == "mtext";
      if (tag.name == "annotation-xml") {
        const Attribute* encoding = tag.find("encoding");
        integrationPoint = encoding != nullptr && (equalsNoCase(encoding->value, "text/html") ||
                                                   equalsNoCase(encoding->value, "application/xhtml+xml"));
      }
    }
    push(space, tag.name, integrationPoint, textIntegrationPoint);
    updateCdata();
  }

  void startHtml(const StartTag& tag) {
    if (tag.name == "svg" || tag.name == "math") {
      Namespace space = tag.name == "svg" ? Namespace::svg : Namespace::math;
      if (!tag.selfClosing) push(space, tag.name, false, false);
      return;
    }
    if (!open_.empty() && !isOneOf(tag.name, kVoidTags)) push(Namespace::html, tag.name, false, false);
    const std::string_view name = tag.name;
    if (name == "title" || name == "textarea") {
      tokenizer_.setState(State::rcdata);
      dropLineFeed_ = name == "textarea";
    } else if (name == "style" || name == "xmp" || name == "iframe" || name == "noembed" ||
               name == "noframes") {
      tokenizer_.setState(State::rawtext);
    } else if (name == "script") {
      tokenizer_.setState(State::scriptData);
    } else if (name == "plaintext") {
      tokenizer_.setState(State::plaintext);
    } else if (name == "pre" || name == "listing") {
      dropLineFeed_ = true;
    }
  }

  // An end tag met in foreign content closes the nearest open element of its
  // name (compared ignoring case), unless an HTML element comes first: then
  // the HTML rules read it.
  void endForeign(std::string_view name) {
    for (size_t i = open_.size(); i-- > 0;) {
      const OpenElement& element = open_[i];
      if (element.space == Namespace::html) return endHtml(name);
      if (equalsNoCase(element.name, name)) {
        open_.resize(i);
        return;
      }
    }
    // No element of this name inside the foreign content: it closes one
    // outside, and the foreign content with it.
    open_.clear();
  }

  void endHtml(std::string_view name) {
    for (size_t i = open_.size(); i-- > 0;) {
      const OpenElement& element = open_[i];
      if (element.space == Namespace::html && element.name == name) {
        open_.resize(i);
        return;
      }
      if (boundsScope(element)) return;
    }
    open_.clear();
  }

  void updateCdata() { tokenizer_.setCdataAllowed(!open_.empty() && open_.back().space != Namespace::html); }

  TokenSink& sink_;
  Tokenizer tokenizer_;
  std::vector<OpenElement> open_;  // from the outermost svg or math element on; empty in HTML content
  bool dropLineFeed_ = false;      // a line feed right after <pre>, <listing>, <textarea> is not text
};

PageTokenizer::PageTokenizer(TokenSink& sink, TokenizerLimits limits)
    : driver_(std::make_unique<Driver>(sink, limits)) {}

PageTokenizer::~PageTokenizer() = default;

void PageTokenizer::feed(std::string_view chunk) {
  driver_->tokenizer().feed(chunk);
}

void PageTokenizer::finish() {
  driver_->tokenizer().finish();
}

}  // namespace scrap::html5
