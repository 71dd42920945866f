#include "tree/nested_search.hpp"

#include "tree/wanted_tag.hpp"

namespace scrap {

using tree_detail::asElement;
using tree_detail::WantedTag;

void NestedMatches::Found::push(const XmlNodeObj* n) {
  const auto address = reinterpret_cast<uintptr_t>(n);
  // Zigzag: small differences either way are small numbers.
  const auto difference = static_cast<int64_t>(address - last_);
  uint64_t value = (static_cast<uint64_t>(difference) << 1) ^ static_cast<uint64_t>(difference >> 63);
  // A difference is never split between chunks.
  if (used_.empty() || used_.back() + kLongestDifference > kChunk) {
    chunks_.push_back(std::make_unique<uint8_t[]>(kChunk));
    used_.push_back(0);
  }
  uint8_t* out = chunks_.back().get() + used_.back();
  size_t length = 0;
  do {
    uint8_t byte = value & 0x7F;
    value >>= 7;
    out[length++] = value ? byte | 0x80 : byte;
  } while (value);
  used_.back() += static_cast<uint32_t>(length);
  last_ = address;
  ++count_;
}

uint64_t NestedMatches::Found::readRest(Cursor& c, uint64_t first) {
  uint64_t value = first & 0x7F;
  for (unsigned shift = 7;; shift += 7) {
    const uint8_t byte = *c.p++;
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) return value;
  }
}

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
      if (level.context != kNoContext) within_[level.context].end = static_cast<uint32_t>(found_.size());
      levels.pop_back();
      continue;
    }
    const XmlNodeObj* child = level.next;
    level.next = child == level.last ? nullptr : child->next();
    if (child->k() != xnElement) continue;
    // Slices are kept in 32 bits; a tree with more matches is left to findAll.
    if (found_.size() >= UINT32_MAX - 1) return false;
    if (wanted.matches(*child)) found_.push(child);
    uint32_t contextIndex = kNoContext;
    if (context.matches(*child)) {
      // The context itself is not among its own matches: its slice starts
      // after it.
      contextIndex = static_cast<uint32_t>(within_.size());
      const auto first = static_cast<uint32_t>(found_.size());
      within_.push_back({found_.end(), found_.last(), first, first});
    }
    const XmlElementObj& element = asElement(*child);
    if (!element.last()) continue;
    if (levels.size() >= maxDepth) return false;
    enter(element, contextIndex);
  }
  return true;
}

}  // namespace scrap
