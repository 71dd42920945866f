// The elements with one tag inside each element with another tag, found in
// one walk of the tree: what the search's nested loop of two findAll calls
// yields, without walking each context's subtree again (nested contexts
// would make that quadratic in the nesting depth).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "tree/node.hpp"

namespace scrap {

class NestedMatches {
  class Found;

 public:
  // Walks the tree below `root` (an element) without recursion, replacing
  // what an earlier call found. Gives up, returning false, when the
  // elements nest deeper than `maxDepth` levels below the root: the caller
  // then walks with findAll, whose call-depth limit decides what such a
  // tree does.
  bool find(XmlNode root, std::string_view contextTag, std::string_view tag, size_t maxDepth);

  // The matches of one context, in document order.
  class Slice {
   public:
    class Iterator {
     public:
      XmlNode operator*() const { return found_->at(index_); }
      Iterator& operator++() {
        ++index_;
        return *this;
      }
      bool operator==(const Iterator& o) const { return index_ == o.index_; }

     private:
      friend class Slice;
      Iterator(const Found* found, size_t index) : found_(found), index_(index) {}
      const Found* found_;
      size_t index_;
    };
    Iterator begin() const { return {found_, begin_}; }
    Iterator end() const { return {found_, end_}; }
    size_t size() const { return end_ - begin_; }

   private:
    friend class NestedMatches;
    Slice(const Found* found, size_t begin, size_t end) : found_(found), begin_(begin), end_(end) {}
    const Found* found_;
    size_t begin_, end_;
  };

  // The contexts in document order.
  size_t contextCount() const { return within_.size(); }
  // findAll(context, tag) of the context at that index: the elements with
  // the tag strictly below it, in document order.
  Slice within(size_t context) const {
    auto [begin, end] = within_[context];
    return {&found_, begin, end};
  }

 private:
  // A list that grows by chunks of its own: a page of links has as many
  // matches as links, and a list that doubles would hold up to three times
  // their size while it moves to a larger copy, next to the tree.
  class Found {
   public:
    static constexpr size_t kChunk = 4096;
    void clear() { size_ = 0; }
    size_t size() const { return size_; }
    void push(XmlNode n) {
      if (size_ == chunks_.size() * kChunk) chunks_.push_back(std::make_unique<XmlNode[]>(kChunk));
      chunks_[size_ / kChunk][size_ % kChunk] = n;
      ++size_;
    }
    XmlNode at(size_t i) const { return chunks_[i / kChunk][i % kChunk]; }

   private:
    std::vector<std::unique_ptr<XmlNode[]>> chunks_;
    size_t size_ = 0;
  };

  // Every element with the tag below the root, in document order; a
  // context's matches are a slice of it, as its subtree is a stretch of
  // the document order.
  Found found_;
  std::vector<std::pair<uint32_t, uint32_t>> within_;
};

}  // namespace scrap
