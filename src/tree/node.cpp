#include "tree/node.hpp"

#include <string>

#include "runtime/frames.hpp"

namespace scrap {

// The sizes the tree's memory budget is planned with.
static_assert(sizeof(void*) != 8 || sizeof(XmlNodeObj) == 32);
static_assert(sizeof(void*) != 8 || sizeof(XmlElementObj) == 56);

namespace {

std::string got(XmlNodeKind k) {
  return "Got " + std::string(toString(k));
}

uint32_t checkedLength(size_t n) {
  if (n > UINT32_MAX)
    raise(RangeDefect("value out of range: " + std::to_string(n) + " notin 0 .. " +
                      std::to_string(UINT32_MAX)));
  return static_cast<uint32_t>(n);
}

const XmlElementObj& asElement(const XmlNodeObj& n) {
  return static_cast<const XmlElementObj&>(n);
}

// The recursion of findAll: `collect` walks the children of one element and
// descends through `findAllIn`, which opens the frame of each level, so a
// tree deeper than the call-depth limit ends with the depth report.
void findAllIn(const XmlElementObj& e, std::string_view tag, std::vector<XmlNode>& result,
               CallSite site = {});

void collect(const XmlElementObj& e, std::string_view tag, std::vector<XmlNode>& result) {
  XmlNodeObj* last = e.last;
  if (!last) return;
  for (XmlNodeObj* c = last->next;; c = c->next) {
    if (c->k == xnElement) {
      if (c->fText() == tag) result.emplace_back(c);
      if (asElement(*c).last) findAllIn(asElement(*c), tag, result);
    }
    if (c == last) break;
  }
}

void findAllIn(const XmlElementObj& e, std::string_view tag, std::vector<XmlNode>& result, CallSite site) {
  SCRAP_FRAME("findAll", site);
  collect(e, tag, result);
}

// The same shape for innerText.
void innerTextIn(std::string& out, const XmlElementObj& e, CallSite site = {});

void gatherText(std::string& out, const XmlElementObj& e) {
  XmlNodeObj* last = e.last;
  if (!last) return;
  for (XmlNodeObj* c = last->next;; c = c->next) {
    switch (c->k) {
      case xnText:
      case xnEntity:
        out.append(c->text, c->textLen);
        break;
      case xnElement:
        if (asElement(*c).last) innerTextIn(out, asElement(*c));
        break;
      case xnVerbatimText:
      case xnCData:
      case xnComment:
        break;
    }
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

std::string_view XmlNode::text() const {
  const XmlNodeObj& n = *p_;
  SCRAP_ASSERT(n.k != xnElement, got(n.k));
  return n.fText();
}

std::string_view XmlNode::tag() const {
  const XmlNodeObj& n = *p_;
  SCRAP_ASSERT(n.k == xnElement, got(n.k));
  return n.fText();
}

StringTable* XmlNode::attrs() const {
  const XmlNodeObj& n = *p_;
  SCRAP_ASSERT(n.k == xnElement, got(n.k));
  return asElement(n).attrs;
}

void XmlNode::setAttrs(StringTable* t) const {
  const XmlNodeObj& n = *p_;
  SCRAP_ASSERT(n.k == xnElement, got(n.k));
  element().attrs = t;
}

XmlNode XmlNode::operator[](int64_t index) const {
  const XmlNodeObj& n = *p_;
  SCRAP_ASSERT(n.k == xnElement, got(n.k));
  const XmlElementObj& e = asElement(n);
  if (index < 0 || index >= e.count) raiseIndexDefect(index, e.count);
  XmlNodeObj* c = e.last->next;
  for (int64_t i = 0; i < index; ++i)
    c = c->next;
  return XmlNode(c);
}

void XmlNode::add(XmlNode son) const {
  const XmlNodeObj& father = *p_;
  SCRAP_ASSERT(father.k == xnElement, got(father.k));
  XmlNodeObj* s = son.p_;
  // The child list is threaded through the children themselves.
  SCRAP_ASSERT(s != nullptr && s->next == nullptr && s != p_,
               "Got a node that is absent or already has a father");
  XmlElementObj& e = element();
  SCRAP_ASSERT(e.count < UINT32_MAX, "too many children");
  if (e.last) {
    s->next = e.last->next;
    e.last->next = s;
  } else {
    s->next = s;
  }
  e.last = s;
  ++e.count;
}

XmlNode Document::newNodeView(XmlNodeKind k, std::string_view text) {
  XmlNodeObj* p = k == xnElement ? arena_.make<XmlElementObj>() : arena_.make<XmlNodeObj>();
  p->text = text.data();
  p->textLen = checkedLength(text.size());
  p->k = k;
  return XmlNode(p);
}

XmlNode Document::newXmlNode(XmlNodeKind k) {
  return newNodeView(k, {});
}
XmlNode Document::newElement(std::string_view tag) {
  return newNodeView(xnElement, arena_.copy(tag));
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
XmlNode Document::newElementView(std::string_view tag) {
  return newNodeView(xnElement, tag);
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

void findAll(XmlNode node, std::string_view tag, std::vector<XmlNode>& result, CallSite site) {
  SCRAP_FRAME("findAll", site);
  const XmlNodeObj& n = *node.obj();
  SCRAP_ASSERT(n.k == xnElement, got(n.k));
  collect(asElement(n), tag, result);
}

std::vector<XmlNode> findAll(XmlNode n, std::string_view tag, CallSite site) {
  std::vector<XmlNode> result;
  findAll(n, tag, result, site);
  return result;
}

void addInnerText(std::string& out, XmlNode node, CallSite site) {
  SCRAP_FRAME("innerText", site);
  const XmlNodeObj& n = *node.obj();
  if (n.k == xnText || n.k == xnEntity)
    out.append(n.text, n.textLen);
  else if (n.k == xnElement)
    gatherText(out, asElement(n));
}

std::string innerText(XmlNode n, CallSite site) {
  std::string out;
  addInnerText(out, n, site);
  return out;
}

}  // namespace scrap
