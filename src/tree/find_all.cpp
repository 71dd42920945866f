// findAll: a pre-order walk of the elements below a node, one frame per
// level, comparing tags by their index in the Document.
#include "tree/find_all.hpp"

#include <string>

#include "runtime/errors.hpp"
#include "runtime/frames.hpp"
#include "tree/wanted_tag.hpp"

namespace scrap {

namespace {

using tree_detail::asElement;
using tree_detail::WantedTag;

// The precondition's text is part of its message: it names the kind as the
// field `k` of the node `n`, as the node's own checks do.
struct KindOf {
  XmlNodeKind k;
  explicit KindOf(const XmlNodeObj& n) : k(n.k()) {}
};

// The recursion of findAll: `collect` walks the children of one element and
// descends through `findAllIn`, which opens the frame of each level, so a
// tree deeper than the call-depth limit ends with the depth report.
void findAllIn(const XmlElementObj& e, const WantedTag& tag, std::vector<XmlNode>& result,
               CallSite site = {});

void collect(const XmlElementObj& e, const WantedTag& tag, std::vector<XmlNode>& result) {
  XmlNodeObj* last = e.last();
  if (!last) return;
  for (XmlNodeObj* c = last->next();; c = c->next()) {
    if (c->k() == xnElement) {
      if (tag.matches(*c)) result.emplace_back(c);
      if (asElement(*c).last()) findAllIn(asElement(*c), tag, result);
    }
    if (c == last) break;
  }
}

void findAllIn(const XmlElementObj& e, const WantedTag& tag, std::vector<XmlNode>& result, CallSite site) {
  SCRAP_FRAME("findAll", site);
  collect(e, tag, result);
}

}  // namespace

void findAll(XmlNode node, std::string_view tag, std::vector<XmlNode>& result, CallSite site) {
  SCRAP_FRAME("findAll", site);
  const KindOf n(*node.obj());
  SCRAP_ASSERT(n.k == xnElement, "Got " + std::string(toString(n.k)));
  collect(asElement(*node.obj()), WantedTag(*node.obj(), tag), result);
}

std::vector<XmlNode> findAll(XmlNode n, std::string_view tag, CallSite site) {
  std::vector<XmlNode> result;
  findAll(n, tag, result, site);
  return result;
}

}  // namespace scrap
