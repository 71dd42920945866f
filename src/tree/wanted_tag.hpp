// How the tree's queries compare an element's tag with the one they look
// for. Internal to src/tree.
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>

#include "tree/node.hpp"

namespace scrap::tree_detail {

inline const XmlElementObj& asElement(const XmlNodeObj& n) {
  return static_cast<const XmlElementObj&>(n);
}

// The tag looked for, with the value an element's length field has for a tag
// of its length, so most elements are passed over on that field alone; tags
// mostly differ in their first byte after that.
struct WantedTag {
  std::string_view tag;
  uint64_t lengthField;

  explicit WantedTag(std::string_view t) : tag(t), lengthField(XmlNodeObj::tagLengthFieldFor(t.size())) {}
  bool matches(const XmlNodeObj& e) const {
    if (e.tagLengthField() != lengthField) return false;
    std::string_view t = e.fTag();
    return t.size() == tag.size() &&
           (t.empty() || (t[0] == tag[0] && memcmp(t.data(), tag.data(), t.size()) == 0));
  }
};

}  // namespace scrap::tree_detail
