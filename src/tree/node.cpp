/*
 * Holds the out-of-line half of the tree: the failing precondition checks, the fields kept beside
 * a node, node creation and text gathering. The inline accessors handle the common case and come
 * here when a check fails or a flag says that a value lies in the Document's spill map. Node
 * creation runs through newNodeView or newElementView, where a tag either gets an index or is
 * stored behind its element. Text gathering recurses by element, each level appending to one
 * shared string.
 */
#include "tree/node.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "runtime/frames.hpp"

namespace scrap {

namespace {

using tree_detail::asElement;

std::string got(XmlNodeKind k) {
  return "Got " + std::string(toString(k));
}

// What the precondition checks read: their text is part of the message, so
// it names the kind as the field `k` of the node `n` (or `father`).
struct KindOf {
  XmlNodeKind k;
  explicit KindOf(const XmlNodeObj& n) : k(n.k()) {}
};

// The same shape for innerText.
void innerTextIn(std::string& out, const XmlElementObj& e, CallSite site = {});

// Recurses through innerTextIn, so the call depth follows the nesting of elements that have
// children.
void gatherText(std::string& out, const XmlElementObj& e) {
  XmlNodeObj* last = e.last();
  if (!last) return;
  for (XmlNodeObj* c = last->next();; c = c->next()) {
    switch (c->k()) {
      case xnText:
      case xnEntity:
        out += c->fText();
        break;
      case xnElement:
        // A childless element adds no text, so it is skipped before a frame is opened for it.
        if (asElement(*c).last()) innerTextIn(out, asElement(*c));
        break;
      case xnVerbatimText:
      case xnCData:
      case xnComment:
        break;
    }
    // Tested after the node is handled, because the last child counts too; an only child is its
    // own `next` and ends the loop in the first round.
    if (c == last) break;
  }
}

void innerTextIn(std::string& out, const XmlElementObj& e, CallSite site) {
  SCRAP_FRAME("innerText", site);
  gatherText(out, e);
}

}  // namespace

std::string_view toString(XmlNodeKind k) {
  switch (k) {
    case xnText:
      return "xnText";
    case xnVerbatimText:
      return "xnVerbatimText";
    case xnElement:
      return "xnElement";
    case xnCData:
      return "xnCData";
    case xnEntity:
      return "xnEntity";
    case xnComment:
      return "xnComment";
  }
  return "";
}

// Call only when the node is an element: if the check passed, control would run into the
// unreachable mark, which is undefined behaviour. The other refusals rely on their callers in the
// same way.
void XmlNode::refuseElement() const {
  const KindOf n(*p_);
  SCRAP_ASSERT(n.k != xnElement, got(n.k));
  __builtin_unreachable();  // the check fails
}

void XmlNode::refuseNonElement() const {
  const KindOf n(*p_);
  SCRAP_ASSERT(n.k == xnElement, got(n.k));
  __builtin_unreachable();
}

void XmlNode::refuseSon(XmlNode son) const {
  const KindOf father(*p_);
  SCRAP_ASSERT(father.k == xnElement, got(father.k));
  XmlNodeObj* s = son.p_;
  // The child list is threaded through the children themselves.
  SCRAP_ASSERT(s != nullptr && !s->linked() && s != p_, "Got a node that is absent or already has a father");
  SCRAP_ASSERT(&Arena::of(s) == &Arena::of(p_), "Got a node of another Document");
  __builtin_unreachable();
}

void XmlNode::setAttrs(StringTable* t) const {
  const KindOf n(*p_);
  SCRAP_ASSERT(n.k == xnElement, got(n.k));
  XmlElementObj& e = element();
  // Only the field is reset, since the same entry may also hold client data or links of this node.
  if (e.flag(XmlNodeObj::kAttrsSpilled)) Document::spill(&e).attrs = nullptr;
  // The reader makes each table right behind its element.
  const bool behind = t != nullptr && t == e.tableBehind();
  e.setFlag(XmlNodeObj::kAttrsBehind, behind);
  // At most one of the two flags is set; a null table clears both, and attrs() then returns null.
  e.setFlag(XmlNodeObj::kAttrsSpilled, t != nullptr && !behind);
  if (t != nullptr && !behind) Document::spill(&e).attrs = t;
}

StringTable* XmlNode::spilledAttrs() const {
  return Document::spill(p_).attrs;
}

// The count starts at 1 for the last child and the loop adds those before it: with children a, b,
// c it steps at a and b and stops at c with 3.
int64_t XmlNode::count() const {
  XmlNodeObj* last = element().last();
  if (!last) return 0;
  int64_t n = 1;
  for (XmlNodeObj* c = last->next(); c != last; c = c->next())
    ++n;
  return n;
}

XmlNode XmlNode::operator[](int64_t index) const {
  const KindOf n(*p_);
  SCRAP_ASSERT(n.k == xnElement, got(n.k));
  // Counting walks the whole list before the walk to the index, so a loop over indexes is
  // quadratic; children() is not.
  const int64_t children = count();
  if (index < 0 || index >= children) raiseIndexDefect(index, children);
  XmlNodeObj* c = element().last()->next();
  for (int64_t i = 0; i < index; ++i)
    c = c->next();
  return XmlNode(c);
}

// A value that does not fit the node, or any value for a node whose value is
// in the Document already.
void XmlNode::setClientDataSpilled(int64_t value) const {
  // For an element, 300 goes beside the node with the flag set. A later 5 comes here too, because
  // of that flag, and moves back into the node; the old 300 stays in the map, unread while the
  // flag is clear.
  const bool inNode = p_->holdsClientData(value);
  p_->setClientDataInNode(inNode ? value : 0);
  p_->setFlag(XmlNodeObj::kClientDataSpilled, !inNode);
  if (!inNode) Document::spill(p_).clientData = value;
}

XmlNodeObj* XmlNodeObj::linkBeside(const XmlNodeObj* n, unsigned which) {
  const Document::Spill& spill = Document::spill(n);
  return const_cast<XmlNodeObj*>(which == kNextBeside ? spill.next : spill.last);
}

void XmlNodeObj::keepLinkBeside(const XmlNodeObj* n, unsigned which, const XmlNodeObj* target) {
  Document::Spill& spill = Document::spill(n);
  (which == kNextBeside ? spill.next : spill.last) = target;
}

int64_t XmlNode::spilledClientData() const {
  return Document::spill(p_).clientData;
}

XmlNode Document::newNodeView(XmlNodeKind k, std::string_view text) {
  checkFitsUint32(text.size());
  if (k == xnElement) return newElementView(text);
  return XmlNode(XmlNodeObj::make(arena_, k, text));
}

uint32_t Document::indexTag(std::string_view tag) {
  if (auto it = tagIndexes_.find(tag); it != tagIndexes_.end()) return it->second;
  // A full table still finds the tags it has. Indexes end at 3999, below kTagBehind (4095), so no
  // index can be mistaken for that mark.
  if (tags_.size() >= kIndexedTags) return kTagBehind;
  const auto index = static_cast<uint32_t>(tags_.size());
  tags_.push_back(tag);
  tagIndexes_.emplace(tag, index);
  return index;
}

XmlNode Document::newXmlNode(XmlNodeKind k) {
  return newNodeView(k, {});
}
XmlNode Document::newElement(std::string_view tag) {
  checkFitsUint32(tag.size());
  // A tag already in the table is reused without another copy in the arena.
  if (uint32_t index = findTag(tag); index != kNoIndex) return newElementOfTag(index);
  return newElementView(arena_.copy(tag));
}
XmlNode Document::newElementView(std::string_view tag) {
  checkFitsUint32(tag.size());
  if (tag.empty()) tag = std::string_view("", 0);
  const uint32_t index = indexTag(tag);
  if (index == kTagBehind) return XmlNode(XmlElementObj::make(arena_, tag));
  return newElementOfTag(index);
}
XmlNode Document::newText(std::string_view text) {
  return newNodeView(xnText, arena_.copy(text));
}
XmlNode Document::newComment(std::string_view text) {
  return newNodeView(xnComment, arena_.copy(text));
}
XmlNode Document::newCData(std::string_view text) {
  return newNodeView(xnCData, arena_.copy(text));
}
XmlNode Document::newTextView(std::string_view text) {
  return newNodeView(xnText, text);
}
XmlNode Document::newCommentView(std::string_view text) {
  return newNodeView(xnComment, text);
}
XmlNode Document::newCDataView(std::string_view text) {
  return newNodeView(xnCData, text);
}

// Calls gatherText directly, as the frame for the starting node is already open.
void addInnerText(std::string& out, XmlNode node, CallSite site) {
  SCRAP_FRAME("innerText", site);
  const XmlNodeObj& n = *node.obj();
  if (n.k() == xnText || n.k() == xnEntity)
    out += n.fText();
  else if (n.k() == xnElement)
    gatherText(out, asElement(n));
}

std::string innerText(XmlNode n, CallSite site) {
  std::string out;
  addInnerText(out, n, site);
  return out;
}

}  // namespace scrap
