// The lenient tree builder: one recursive walk over the tokens, with the closing rules of the known tags.
#include "html/builder.hpp"

#include <array>
#include <functional>

#include "html/entities.hpp"
#include "html/tags.hpp"
#include "html/tokenizer.hpp"
#include "runtime/ascii.hpp"
#include "runtime/frames.hpp"

namespace scrap {
namespace {

using enum XmlEventKind;

// The frames that reading one text through `parse` opens: its own.
constexpr int kTextFrames = 1;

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
  // Reads the node of the current event; text goes to the pending text of `father`.
  XmlNode parse(XmlNode father, CallSite site = {});
  void untilElementEnd(XmlNode e, TagCode code, CallSite site = {});
  XmlNode newElement(TagCode code);
  void readAttributes(XmlNode e);

  static void addNode(XmlNode father, XmlNode son) {
    if (son) Document::appendMade(father, son);
  }
  // Reads one node (`parse`) into `father`. A node other than text ends the
  // run of text before it.
  void readNode(XmlNode father) {
    const XmlEventKind k = x_.kind();
    if (k == xmlComment || k == xmlCData || k == xmlStartTag || k == xmlStartTagOpen) endText(father);
    addNode(father, parse(father));
  }

  bool inPage(std::string_view text) const {
    std::less_equal<const char*> le;
    return le(page_.data(), text.data()) && le(text.data() + text.size(), page_.data() + page_.size());
  }
  // The text as a view that lives as long as the Document: the tokenizer's
  // view itself when it points into the page, otherwise a copy.
  std::string_view keep(std::string_view text) {
    if (text.empty()) return std::string_view("", 0);
    if (inPage(text)) return text;
    return doc_.copy(text);
  }

  // Text events in a row become one node where that costs no more than a
  // node: pieces that follow each other in the page are one view of it, and
  // pieces that have to be copied anyway (decoded references, changed line
  // breaks) are copied together with short neighbours. The text, and so
  // everything the tree is printed or searched as, is the same as with a
  // node per event. `lasting` says that the piece's bytes outlive the tree
  // where they are (the page, static tables).
  void addText(XmlNode father, std::string_view piece, bool lasting);
  // Makes the node of the pending text, if any, the last child of `father`.
  void endText(XmlNode father);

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
  // The Document's index of the tag of each known code, once looked up.
  std::array<uint32_t, kTagCount + 1> tagIndexes_ = [] {
    std::array<uint32_t, kTagCount + 1> none;
    none.fill(Document::kNoIndex);
    return none;
  }();
  // The pending text: none, a view (of the page, or of bytes that last), or
  // bytes to copy.
  enum class Pending : uint8_t { none, view, copy } pending_ = Pending::none;
  std::string_view pendingView_;
  std::string pendingCopy_;
};

// Merging never costs more than the node it saves: at most this many bytes
// are copied that a node per event would have left in place.
constexpr size_t kMergeCopyLimit = sizeof(XmlNodeObj);
// A text node holds at most this many bytes.
constexpr size_t kLongestText = UINT32_MAX;
// Pending bytes to copy go into a node from this many on, which bounds the
// buffer that collects them.
constexpr size_t kLongestCopy = size_t{64} << 10;

void TreeBuilder::addText(XmlNode father, std::string_view piece, bool lasting) {
  const bool pagePiece = lasting && inPage(piece);
  // What merging copies that would otherwise stay where it is.
  const size_t pieceCost = lasting ? piece.size() : 0;
  switch (pending_) {
    case Pending::none:
      break;
    case Pending::view:
      if (pendingView_.size() + piece.size() > kLongestText) break;
      if (pagePiece && inPage(pendingView_) && piece.data() == pendingView_.data() + pendingView_.size()) {
        pendingView_ = {pendingView_.data(), pendingView_.size() + piece.size()};
        return;
      }
      if (pendingView_.size() + pieceCost <= kMergeCopyLimit && piece.size() <= kLongestCopy) {
        pendingCopy_.assign(pendingView_);
        pendingCopy_.append(piece);
        pending_ = Pending::copy;
        return;
      }
      break;
    case Pending::copy:
      if (pendingCopy_.size() + piece.size() > kLongestCopy) break;
      if (pieceCost <= kMergeCopyLimit) {
        pendingCopy_.append(piece);
        return;
      }
      break;
  }
  endText(father);
  if (lasting) {
    pendingView_ = piece;
    pending_ = Pending::view;
  } else {
    pendingCopy_.assign(piece);
    pending_ = Pending::copy;
  }
}

void TreeBuilder::endText(XmlNode father) {
  switch (pending_) {
    case Pending::none:
      return;
    case Pending::view:
      Document::appendMade(father,
                           doc_.newTextView(pendingView_.empty() ? std::string_view("", 0) : pendingView_));
      break;
    case Pending::copy:
      Document::appendMade(father, doc_.newTextView(doc_.copy(pendingCopy_)));
      break;
  }
  pending_ = Pending::none;
}

XmlNode TreeBuilder::build() {
  x_.next();
  // A document type declaration at the very start is passed over.
  if (x_.kind() == xmlDeclaration) x_.next();
  XmlNode root = doc_.newElementView("document");
  readNode(root);
  while (x_.kind() != xmlEndOfInput) {
    // A stray end tag at the top level is left in place by parse: step over it.
    int64_t before = x_.position();
    readNode(root);
    if (x_.position() == before) x_.next();
  }
  endText(root);
  x_.close();
  // The tree is complete: the arena's room beyond it is not needed.
  doc_.arena().releaseFreeRoom();
  return root.len() == 1 ? root[0] : root;
}

XmlNode TreeBuilder::parse(XmlNode father, CallSite site) {
  SCRAP_FRAME("parse", site);
  XmlNode node;
  switch (x_.kind()) {
    case xmlComment:
      node = doc_.newCommentView(keep(x_.rawData()));
      x_.next();
      break;
    case xmlText:
    case xmlSpace:
      if (x_.rawData().size() > kLongestText) [[unlikely]] {
        // Refused with RangeDefect, from this frame.
        endText(father);
        node = doc_.newTextView(keep(x_.rawData()));
      } else {
        addText(father, x_.rawData(), inPage(x_.rawData()));
      }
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
      // A name that is not in the table leaves no text. The table's bytes last.
      if (std::string_view text = entityToUtf8(x_.rawData()); !text.empty()) addText(father, text, true);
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
  if (code == tagUnknown) return doc_.newElementView(lowerTag(x_.rawData()));
  // A known tag is looked up in the Document once per parse.
  uint32_t& index = tagIndexes_[code];
  if (index == Document::kNoIndex) index = doc_.indexTag(lowerTag(x_.rawData()));
  XmlNode e = index != Document::kTagBehind ? doc_.newElementOfTag(index)
                                            : doc_.newElementView(lowerTag(x_.rawData()));
  e.setClientData(code);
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
  const bool textInline = frames::top->depth + kTextFrames < kMaxCallDepth;
  for (;;) {
    switch (x_.kind()) {
      case xmlText:
      case xmlSpace:
        if (!textInline || x_.rawData().size() > kLongestText) [[unlikely]] {
          readNode(e);
          break;
        }
        addText(e, x_.rawData(), inPage(x_.rawData()));
        x_.next();
        break;
      case xmlEndOfInput:
        endText(e);
        expected(e);
        return;
      case xmlStartTag:
      case xmlStartTagOpen:
        if (closable && isImpliedEnd(code, startTagCode())) {
          // The start tag stays current for the parent.
          endText(e);
          expected(e);
          return;
        }
        readNode(e);
        break;
      case xmlEndTag:
        if (sameTag(x_.rawData(), tag)) {
          endText(e);
          x_.next();
          return;
        }
        // A mismatched end tag closes this element alone. End tags and
        // whitespace after it are skipped up to this element's own end tag;
        // the event after them is consumed too, whatever it is.
        endText(e);
        expected(e);
        while (x_.kind() == xmlEndTag || x_.kind() == xmlSpace) {
          if (x_.kind() == xmlEndTag && sameTag(x_.rawData(), tag)) break;
          x_.next();
        }
        x_.next();
        return;
      default:
        readNode(e);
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
