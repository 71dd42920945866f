#include "html/builder.hpp"

#include <functional>

#include "html/entities.hpp"
#include "html/tags.hpp"
#include "html/tokenizer.hpp"
#include "runtime/ascii.hpp"
#include "runtime/frames.hpp"

namespace scrap {
namespace {

using enum XmlEventKind;

// Equal names, ignoring ASCII case; `lower` is already lower case.
bool sameTag(std::string_view name, std::string_view lower) {
  return equalsIgnoreCaseAscii(name, lower);
}

class TreeBuilder {
 public:
  TreeBuilder(Document& doc, std::string_view fileName, std::vector<std::string>* errors)
      : doc_(doc), page_(doc.page()), x_(page_, fileName), errors_(errors) {}

  XmlNode build();

 private:
  XmlNode parse(CallSite site = {});
  void untilElementEnd(XmlNode e, TagCode code, CallSite site = {});
  XmlNode newElement(TagCode code);
  void readAttributes(XmlNode e);

  static void addNode(XmlNode father, XmlNode son) {
    if (son) father.add(son);
  }

  // The text as a view that lives as long as the Document: the tokenizer's
  // view itself when it points into the page, otherwise a copy.
  std::string_view keep(std::string_view text) {
    if (text.empty()) return std::string_view("", 0);
    std::less_equal<const char*> le;
    if (le(page_.data(), text.data()) && le(text.data() + text.size(), page_.data() + page_.size()))
      return text;
    return doc_.copy(text);
  }

  // The tag name in lower case: the page's bytes when they are lower case already.
  std::string_view lowerTag(std::string_view name) {
    size_t i = 0;
    while (i < name.size() && !isAsciiUpper(name[i]))
      ++i;
    if (i == name.size()) return keep(name);
    char* folded = doc_.allocateText(name.size());
    for (size_t j = 0; j < name.size(); ++j)
      folded[j] = asciiLower(name[j]);
    return {folded, name.size()};
  }

  // The code of the current start tag's name, looked up once per tag: the
  // check for implied ends and the element made for the tag share it.
  TagCode startTagCode() {
    if (x_.rawData().data() != codeOf_) {
      codeOf_ = x_.rawData().data();
      code_ = htmlTag(x_.rawData());
    }
    return code_;
  }

  // Messages are only formatted when someone keeps them.
  void error() {
    if (errors_) errors_->push_back(x_.errorMsg());
  }
  void error(std::string_view message) {
    if (errors_) errors_->push_back(x_.errorMsg(message));
  }
  void unexpectedEndTag() {
    if (errors_) errors_->push_back(x_.errorMsg("unexpected ending tag: " + std::string(x_.rawData())));
  }
  // The element was closed without its end tag.
  void expected(XmlNode e) {
    if (errors_) errors_->push_back(x_.errorMsg("</" + std::string(e.tag()) + "> expected"));
  }

  Document& doc_;
  std::string_view page_;
  MarkupTokenizer x_;
  std::vector<std::string>* errors_;
  const char* codeOf_ = nullptr;  // the start tag name whose code is code_
  TagCode code_ = tagUnknown;
};

XmlNode TreeBuilder::build() {
  x_.next();
  // A document type declaration at the very start is passed over.
  if (x_.kind() == xmlDeclaration) x_.next();
  XmlNode root = doc_.newElementView("document");
  addNode(root, parse());
  while (x_.kind() != xmlEndOfInput) {
    // A stray end tag at the top level is left in place by parse: step over it.
    int64_t before = x_.position();
    addNode(root, parse());
    if (x_.position() == before) x_.next();
  }
  x_.close();
  return root.len() == 1 ? root[0] : root;
}

XmlNode TreeBuilder::parse(CallSite site) {
  SCRAP_FRAME("parse", site);
  XmlNode node;
  switch (x_.kind()) {
    case xmlComment:
      node = doc_.newCommentView(keep(x_.rawData()));
      x_.next();
      break;
    case xmlText:
    case xmlSpace:
      node = doc_.newTextView(keep(x_.rawData()));
      x_.next();
      break;
    case xmlInstruction:
    case xmlDeclaration:
      x_.next();
      break;
    case xmlError:
      error();
      x_.next();
      break;
    case xmlStartTag: {
      const TagCode code = startTagCode();
      node = newElement(code);
      x_.next();
      untilElementEnd(node, code);
      break;
    }
    case xmlStartTagOpen: {
      const TagCode code = startTagCode();
      node = newElement(code);
      x_.next();
      node.setAttrs(doc_.newStringTable());
      readAttributes(node);
      untilElementEnd(node, code);
      break;
    }
    case xmlEndTag:
      // Left current: the caller decides what closes.
      unexpectedEndTag();
      break;
    case xmlAttribute:
    case xmlStartTagClose:
      error("<some_tag> expected");
      x_.next();
      break;
    case xmlCData:
      node = doc_.newCDataView(keep(x_.rawData()));
      x_.next();
      break;
    case xmlReference:
      // A name that is not in the table leaves no node.
      if (std::string_view text = entityToUtf8(x_.rawData()); !text.empty()) node = doc_.newTextView(text);
      x_.next();
      break;
    case xmlEndOfInput:
      break;
  }
  return node;
}

// The code of a name folded to lower case is the code of the folded name, so
// the element's cached code (htmlTag of the element) is known already.
XmlNode TreeBuilder::newElement(TagCode code) {
  XmlNode e = doc_.newElementView(lowerTag(x_.rawData()));
  if (code != tagUnknown) e.setClientData(code);
  return e;
}

// A later attribute of the same name replaces the value of an earlier one.
void TreeBuilder::readAttributes(XmlNode e) {
  StringTable* table = e.attrs();
  while (x_.kind() == xmlAttribute) {
    // Names are slices of the page; values may have been rewritten.
    table->putView(x_.rawData(), keep(x_.rawData2()));
    x_.next();
  }
  if (x_.kind() == xmlStartTagClose) {
    x_.next();
  } else if (x_.kind() == xmlError) {
    error();
    x_.next();
  }
}

void TreeBuilder::untilElementEnd(XmlNode e, TagCode code, CallSite site) {
  SCRAP_FRAME("untilElementEnd", site);
  const std::string_view tag = e.tag();
  // A void element takes no children; only its own end tag is consumed.
  if (isVoidTag(code) && !(x_.kind() == xmlEndTag && sameTag(x_.rawData(), tag))) return;
  const bool closable = hasImpliedEnds(code);
  // Text, the most common child, is read here without the frame of `parse`:
  // it cannot nest. Where that frame would reach the call-depth limit, text
  // goes through `parse` as well, so the limit strikes where it always did;
  // so does a text too long for a node, so its error names `parse`.
  const bool textInline = frames::top->depth + 1 < kMaxCallDepth;
  for (;;) {
    switch (x_.kind()) {
      case xmlText:
      case xmlSpace:
        if (!textInline || x_.rawData().size() > UINT32_MAX) [[unlikely]] {
          addNode(e, parse());
          break;
        }
        e.add(doc_.newTextView(keep(x_.rawData())));
        x_.next();
        break;
      case xmlEndOfInput:
        expected(e);
        return;
      case xmlStartTag:
      case xmlStartTagOpen:
        if (closable && isImpliedEnd(code, startTagCode())) {
          // The start tag stays current for the parent.
          expected(e);
          return;
        }
        addNode(e, parse());
        break;
      case xmlEndTag:
        if (sameTag(x_.rawData(), tag)) {
          x_.next();
          return;
        }
        // A mismatched end tag closes this element alone. End tags and
        // whitespace after it are skipped up to this element's own end tag;
        // the event after them is consumed too, whatever it is.
        expected(e);
        while (x_.kind() == xmlEndTag || x_.kind() == xmlSpace) {
          if (x_.kind() == xmlEndTag && sameTag(x_.rawData(), tag)) break;
          x_.next();
        }
        x_.next();
        return;
      default:
        addNode(e, parse());
        break;
    }
  }
}

}  // namespace

XmlNode parseHtml(Document& doc, CallSite site) {
  SCRAP_FRAME("parseHtml", site);
  return TreeBuilder(doc, kDefaultHtmlFileName, nullptr).build();
}

XmlNode parseHtml(Document& doc, std::string_view fileName, std::vector<std::string>& errors, CallSite site) {
  SCRAP_FRAME("parseHtml", site);
  return TreeBuilder(doc, fileName, &errors).build();
}

}  // namespace scrap
