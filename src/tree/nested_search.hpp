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
  // The matches, in document order, as the differences between the
  // addresses of one match and the one before: nodes made in document order
  // lie close together, so most differences take a byte or two instead of
  // the eight of an address, and a page of links has a match per link.
  // The bytes grow by chunks of their own, so nothing is moved or held
  // twice while they grow.
  class Found {
   public:
    void clear() {
      count_ = 0;
      last_ = 0;
      chunks_.clear();
      used_.clear();
    }
    size_t size() const { return count_; }
    // Where the next match will be read from, and the address before it.
    uint64_t end() const { return used_.empty() ? 0 : (used_.size() - 1) * kChunk + used_.back(); }
    uintptr_t last() const { return last_; }
    void push(const XmlNodeObj* n);

    // A place to read from.
    struct Cursor {
      size_t chunk;
      const uint8_t* p;
      const uint8_t* end;  // of the chunk's bytes
    };
    Cursor cursorAt(uint64_t at) const {
      const size_t chunk = at / kChunk;
      const uint8_t* start = chunks_[chunk].get();
      return {chunk, start + at % kChunk, start + used_[chunk]};
    }
    // The address after `before` whose difference is read at the cursor,
    // which moves past it.
    uintptr_t next(Cursor& c, uintptr_t before) const {
      if (c.p == c.end) [[unlikely]]
        c = {c.chunk + 1, chunks_[c.chunk + 1].get(), chunks_[c.chunk + 1].get() + used_[c.chunk + 1]};
      uint64_t value = *c.p++;
      if (value & 0x80) [[unlikely]]
        value = readRest(c, value);
      // Zigzag back to a signed difference.
      return before + static_cast<uintptr_t>((value >> 1) ^ (~(value & 1) + 1));
    }

   private:
    // The rest of a difference of more than one byte, whose first is `first`.
    static uint64_t readRest(Cursor& c, uint64_t first);

    static constexpr size_t kChunk = size_t{16} << 10;
    static constexpr size_t kLongestDifference = 10;  // bytes of a 64-bit value, 7 bits each
    std::vector<std::unique_ptr<uint8_t[]>> chunks_;
    std::vector<uint32_t> used_;  // bytes used in each chunk
    size_t count_ = 0;
    uintptr_t last_ = 0;
  };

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
      XmlNode operator*() const { return XmlNode(reinterpret_cast<XmlNodeObj*>(address_)); }
      Iterator& operator++() {
        if (--left_ > 0) address_ = found_->next(cursor_, address_);
        return *this;
      }
      bool operator==(const Iterator& o) const { return left_ == o.left_; }

     private:
      friend class Slice;
      Iterator(const Found* found, uint64_t at, uintptr_t before, size_t left)
          : found_(found), address_(before), left_(left) {
        if (left_ == 0) return;
        cursor_ = found_->cursorAt(at);
        address_ = found_->next(cursor_, address_);
      }
      const Found* found_;
      Found::Cursor cursor_{};  // where the next match is read
      uintptr_t address_;       // the current match
      size_t left_;             // matches from the current one on
    };
    Iterator begin() const { return {found_, at_, before_, size_}; }
    Iterator end() const { return {found_, 0, 0, 0}; }
    size_t size() const { return size_; }

   private:
    friend class NestedMatches;
    Slice(const Found* found, uint64_t at, uintptr_t before, size_t size)
        : found_(found), at_(at), before_(before), size_(size) {}
    const Found* found_;
    uint64_t at_;
    uintptr_t before_;
    size_t size_;
  };

  // The contexts in document order.
  size_t contextCount() const { return within_.size(); }
  // findAll(context, tag) of the context at that index: the elements with
  // the tag strictly below it, in document order.
  Slice within(size_t context) const {
    const Context& c = within_[context];
    return {&found_, c.at, c.before, c.end - c.begin};
  }

 private:
  struct Context {
    uint64_t at;          // where its first match is read
    uintptr_t before;     // the address before its first match
    uint32_t begin, end;  // its matches among all
  };

  Found found_;
  std::vector<Context> within_;
};

}  // namespace scrap
