#include "tree/nested_search.hpp"

#include "tree/wanted_tag.hpp"

namespace scrap {

using tree_detail::asElement;
using tree_detail::WantedTag;

bool NestedMatches::find(XmlNode root, std::string_view contextTag, std::string_view tag, size_t maxDepth) {
  found_.clear();
  within_.clear();
  const WantedTag wanted(*root.obj(), tag);
  const WantedTag context(*root.obj(), contextTag);
  constexpr uint32_t kNoContext = UINT32_MAX;
  // One level per element whose children are being walked: the next child
  // to visit (null once the last has been), the last child, and the
  // element's index among the contexts when it is one.
  struct Level {
    const XmlNodeObj* next;
    const XmlNodeObj* last;
    uint32_t context;
  };
  std::vector<Level> levels;
  auto enter = [&](const XmlElementObj& e, uint32_t contextIndex) {
    const XmlNodeObj* last = e.last();
    levels.push_back({last->next(), last, contextIndex});
  };
  const XmlNodeObj& top = *root.obj();
  if (top.k() != xnElement || !asElement(top).last()) return true;
  enter(asElement(top), kNoContext);
  while (!levels.empty()) {
    Level& level = levels.back();
    if (!level.next) {
      if (level.context != kNoContext) within_[level.context].second = static_cast<uint32_t>(found_.size());
      levels.pop_back();
      continue;
    }
    const XmlNodeObj* child = level.next;
    level.next = child == level.last ? nullptr : child->next();
    if (child->k() != xnElement) continue;
    // Slices are kept in 32 bits; a tree with more matches is left to findAll.
    if (found_.size() >= UINT32_MAX - 1) return false;
    if (wanted.matches(*child)) found_.push(XmlNode(const_cast<XmlNodeObj*>(child)));
    uint32_t contextIndex = kNoContext;
    if (context.matches(*child)) {
      // The context itself is not among its own matches: its slice starts
      // after it.
      contextIndex = static_cast<uint32_t>(within_.size());
      within_.emplace_back(static_cast<uint32_t>(found_.size()), static_cast<uint32_t>(found_.size()));
    }
    const XmlElementObj& element = asElement(*child);
    if (!element.last()) continue;
    if (levels.size() >= maxDepth) return false;
    enter(element, contextIndex);
  }
  return true;
}

}  // namespace scrap
