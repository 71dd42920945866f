// The elements with one tag inside each element with another tag, found in
// one walk of the tree: what the search's nested loop of two findAll calls
// yields, without walking each context's subtree again (nested contexts
// would make that quadratic in the nesting depth).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "tree/node.hpp"

namespace scrap {

class NestedMatches {
 public:
  // Walks the tree below `root` (an element) without recursion, replacing
  // what an earlier call found. Gives up, returning false, when the
  // elements nest deeper than `maxDepth` levels below the root: the caller
  // then walks with findAll, whose call-depth limit decides what such a
  // tree does.
  bool find(XmlNode root, std::string_view contextTag, std::string_view tag, size_t maxDepth);

  // The contexts in document order.
  size_t contextCount() const { return within_.size(); }
  // findAll(context, tag) of the context at that index: the elements with
  // the tag strictly below it, in document order.
  std::span<const XmlNode> within(size_t context) const {
    auto [begin, end] = within_[context];
    return {found_.data() + begin, end - begin};
  }

 private:
  // Every element with the tag below the root, in document order; a
  // context's matches are a slice of it, as its subtree is a stretch of
  // the document order.
  std::vector<XmlNode> found_;
  std::vector<std::pair<uint32_t, uint32_t>> within_;
};

}  // namespace scrap
