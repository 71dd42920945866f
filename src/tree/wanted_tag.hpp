// How the tree's queries compare an element's tag with the one they look
// for. Internal to src/tree.
#pragma once

#include <string_view>

#include "tree/node.hpp"

namespace scrap::tree_detail {

// The tag looked for, as the index it has among the tags of the tree's
// Document: most elements are told apart by their index alone.
struct WantedTag {
  std::string_view tag;
  uint32_t index;  // Document::kNoIndex when no element of the Document has the tag

  // `inTree` is any node of the tree that is searched.
  WantedTag(const XmlNodeObj& inTree, std::string_view t) : tag(t), index(Document::of(&inTree).findTag(t)) {}
  bool matches(const XmlNodeObj& e) const {
    const uint32_t i = asElement(e).tagIndex();
    if (i != XmlElementObj::kTagBehind) [[likely]]
      return i == index;
    return asElement(e).tagBehind() == tag;
  }
};

}  // namespace scrap::tree_detail
