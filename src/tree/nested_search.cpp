// The one walk that finds every tag inside every context, and the slices it hands out.
#include "tree/nested_search.hpp"

#include <algorithm>

#include "tree/wanted_tag.hpp"

namespace scrap {

using tree_detail::asElement;
using tree_detail::WantedTag;

void NestedMatches::Numbers::push(uint64_t value) {
  // A number is never split between chunks.
  if (used_ + kLongest > kChunk) {
    if (!chunks_.empty()) chunks_.back().used = static_cast<uint32_t>(used_);
    chunks_.push_back({std::make_unique<uint8_t[]>(kChunk), 0});
    used_ = 0;
  }
  uint8_t* out = chunks_.back().bytes.get() + used_;
  do {
    const uint8_t byte = value & 0x7F;
    value >>= 7;
    *out++ = value ? byte | 0x80 : byte;
  } while (value);
  used_ = static_cast<size_t>(out - chunks_.back().bytes.get());
  chunks_.back().used = static_cast<uint32_t>(used_);
}

uint64_t NestedMatches::Numbers::readRest(Cursor& c, uint64_t first) {
  uint64_t value = first & 0x7F;
  for (unsigned shift = 7;; shift += 7) {
    const uint8_t byte = *c.p++;
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) return value;
  }
}

void NestedMatches::Found::push(const XmlNodeObj* n) {
  const auto address = reinterpret_cast<uintptr_t>(n);
  const auto difference = static_cast<int64_t>(address - last_);
  differences_.push((static_cast<uint64_t>(difference) << 1) ^ static_cast<uint64_t>(difference >> 63));
  last_ = address;
  ++count_;
}

void NestedMatches::setSize(uint32_t context, uint32_t size) {
  uint8_t& byte = sizes_[context >> kSizesChunkLog2][context & ((uint32_t{1} << kSizesChunkLog2) - 1)];
  if (size < kLargeSize) {
    byte = static_cast<uint8_t>(size);
    return;
  }
  byte = kLargeSize;
  largeSizes_.emplace_back(context, size);
}

NestedMatches::Contexts::Iterator::Iterator(const NestedMatches* m, size_t index)
    : m_(m), index_(index), steps_(m->beginSteps_.begin()), matches_(m->found_.begin()) {
  if (index_ == 0) load();
}

void NestedMatches::Contexts::Iterator::load() {
  if (index_ == m_->contextCount_) return;
  const uint64_t steps = m_->beginSteps_.next(steps_);
  first_ += steps;
  for (uint64_t step = steps; step > 0; --step)
    before_ = m_->found_.next(matches_, before_);
  const auto i = static_cast<uint32_t>(index_);
  size_ = m_->sizes_[i >> kSizesChunkLog2][i & ((uint32_t{1} << kSizesChunkLog2) - 1)];
  if (size_ == kLargeSize) size_ = m_->largeSizes_[large_++].second;
}

bool NestedMatches::find(XmlNode root, std::string_view contextTag, std::string_view tag, size_t maxDepth) {
  found_.clear();
  contextCount_ = 0;
  beginSteps_.clear();
  lastBegin_ = 0;
  sizes_.clear();
  largeSizes_.clear();
  const WantedTag wanted(*root.obj(), tag);
  const WantedTag context(*root.obj(), contextTag);
  constexpr uint32_t kNoContext = UINT32_MAX;
  // One level per element whose children are being walked: the next child
  // to visit (null once the last has been), the last child, and the
  // element's index among the contexts when it is one, with the number of
  // matches found before it.
  struct Level {
    const XmlNodeObj* next;
    const XmlNodeObj* last;
    uint32_t context;
    uint32_t begin;
  };
  std::vector<Level> levels;
  auto enter = [&](const XmlElementObj& e, uint32_t contextIndex, uint32_t begin) {
    const XmlNodeObj* last = e.last();
    levels.push_back({last->next(), last, contextIndex, begin});
  };
  const XmlNodeObj& top = *root.obj();
  if (top.k() != xnElement || !asElement(top).last()) return true;
  enter(asElement(top), kNoContext, 0);
  bool complete = true;
  while (!levels.empty()) {
    Level& level = levels.back();
    if (!level.next) {
      if (level.context != kNoContext)
        setSize(level.context, static_cast<uint32_t>(found_.size()) - level.begin);
      levels.pop_back();
      continue;
    }
    const XmlNodeObj* child = level.next;
    level.next = child == level.last ? nullptr : child->next();
    if (child->k() != xnElement) continue;
    // Slices are kept in 32 bits; a tree with more matches is left to findAll.
    if (found_.size() >= UINT32_MAX - 1 || contextCount_ >= UINT32_MAX - 1) {
      complete = false;
      break;
    }
    if (wanted.matches(*child)) found_.push(child);
    uint32_t contextIndex = kNoContext;
    const auto begin = static_cast<uint32_t>(found_.size());
    if (context.matches(*child)) {
      // The context itself is not among its own matches: its slice starts
      // after it.
      contextIndex = static_cast<uint32_t>(contextCount_++);
      beginSteps_.push(begin - lastBegin_);
      lastBegin_ = begin;
      if ((contextIndex & ((uint32_t{1} << kSizesChunkLog2) - 1)) == 0)
        sizes_.push_back(std::make_unique<uint8_t[]>(size_t{1} << kSizesChunkLog2));
    }
    const XmlElementObj& element = asElement(*child);
    if (!element.last()) {
      if (contextIndex != kNoContext) setSize(contextIndex, 0);
      continue;
    }
    if (levels.size() >= maxDepth) {
      complete = false;
      break;
    }
    enter(element, contextIndex, begin);
  }
  if (!complete) return false;
  // The walk leaves inner contexts first; their large sizes are read in
  // the order of the contexts.
  std::sort(largeSizes_.begin(), largeSizes_.end());
  return true;
}

}  // namespace scrap
