// The tree's descendant query: the elements below one node that have a tag.
#pragma once

#include <string_view>
#include <vector>

#include "runtime/call_site.hpp"
#include "tree/node.hpp"

namespace scrap {

// Every element strictly below `n` whose tag equals `tag` byte for byte, in
// document order (pre-order). `n` must be an element. The appending form adds
// to `result` so a caller can reuse one list.
std::vector<XmlNode> findAll(XmlNode n, std::string_view tag, CallSite site = {});
void findAll(XmlNode n, std::string_view tag, std::vector<XmlNode>& result, CallSite site = {});

}  // namespace scrap
