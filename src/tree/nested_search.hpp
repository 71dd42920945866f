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
  // Unsigned numbers, 7 bits to a byte, in chunks of their own: nothing is
  // moved or held twice while they grow, and small numbers take a byte.
  class Numbers {
   public:
    void clear() {
      chunks_.clear();
      used_ = kChunk;
    }
    void push(uint64_t value);

    // A place to read from.
    struct Cursor {
      size_t chunk = 0;
      const uint8_t* p = nullptr;
      const uint8_t* end = nullptr;  // of the chunk's bytes
    };
    Cursor begin() const {
      if (chunks_.empty()) return {};
      return {0, chunks_[0].bytes.get(), chunks_[0].bytes.get() + chunks_[0].used};
    }
    // The number at the cursor, which moves past it.
    uint64_t next(Cursor& c) const {
      if (c.p == c.end) [[unlikely]] {
        const Chunk& n = chunks_[++c.chunk];
        c = {c.chunk, n.bytes.get(), n.bytes.get() + n.used};
      }
      uint64_t value = *c.p++;
      if (value & 0x80) [[unlikely]]
        value = readRest(c, value);
      return value;
    }

   private:
    // The rest of a number of more than one byte, whose first is `first`.
    static uint64_t readRest(Cursor& c, uint64_t first);

    static constexpr size_t kChunk = size_t{16} << 10;
    static constexpr size_t kLongest = 10;  // bytes of a 64-bit value, 7 bits each
    struct Chunk {
      std::unique_ptr<uint8_t[]> bytes;
      uint32_t used;
    };
    std::vector<Chunk> chunks_;
    size_t used_ = kChunk;  // of the last chunk
  };

  // The matches, in document order, as the differences between the
  // addresses of one match and the one before (zigzag, so that either sign
  // stays small): nodes made in document order lie close together, so most
  // differences take a byte or two instead of the eight of an address, and
  // a page of links has a match per link.
  class Found {
   public:
    void clear() {
      differences_.clear();
      count_ = 0;
      last_ = 0;
    }
    size_t size() const { return count_; }
    void push(const XmlNodeObj* n);
    using Cursor = Numbers::Cursor;
    Cursor begin() const { return differences_.begin(); }
    // The address after `before` whose difference is read at the cursor,
    // which moves past it.
    uintptr_t next(Cursor& c, uintptr_t before) const {
      const uint64_t value = differences_.next(c);
      return before + static_cast<uintptr_t>((value >> 1) ^ (~(value & 1) + 1));
    }

   private:
    Numbers differences_;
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

  // The matches of one context, in document order: findAll(context, tag),
  // the elements with the tag strictly below it.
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
      Iterator(const Found* found, Found::Cursor cursor, uintptr_t before, size_t left)
          : found_(found), cursor_(cursor), address_(before), left_(left) {
        if (left_ > 0) address_ = found_->next(cursor_, address_);
      }
      const Found* found_;
      Found::Cursor cursor_;  // where the next match is read
      uintptr_t address_;     // the current match
      size_t left_;           // matches from the current one on
    };
    Iterator begin() const { return {found_, cursor_, before_, size_}; }
    Iterator end() const { return {found_, {}, 0, 0}; }
    size_t size() const { return size_; }
    // The place of its first match among all the matches: a match at the
    // same place in two slices is the same element.
    size_t first() const { return first_; }

   private:
    friend class NestedMatches;
    Slice(const Found* found, Found::Cursor cursor, uintptr_t before, size_t size, size_t first)
        : found_(found), cursor_(cursor), before_(before), size_(size), first_(first) {}
    const Found* found_;
    Found::Cursor cursor_;  // where its first match is read
    uintptr_t before_;      // the address before its first match
    size_t size_;
    size_t first_;
  };

  // The contexts in document order, each as its slice. A page may have a
  // context per link, so a context is kept in about two bytes: where its
  // matches begin, as the step from where the previous context's begin
  // (contexts begin in document order), and how many there are, a byte
  // unless it holds 255 or more. The walk over them reads the matches once.
  class Contexts {
   public:
    class Iterator {
     public:
      Slice operator*() const { return {&m_->found_, matches_, before_, size_, first_}; }
      Iterator& operator++() {
        ++index_;
        load();
        return *this;
      }
      bool operator==(const Iterator& o) const { return index_ == o.index_; }

     private:
      friend class Contexts;
      Iterator(const NestedMatches* m, size_t index);
      // Moves to the context at `index_`: past the matches before its first.
      void load();
      const NestedMatches* m_;
      size_t index_;
      Numbers::Cursor steps_;
      Found::Cursor matches_;  // at the current context's first match
      uintptr_t before_ = 0;   // the address before it
      size_t large_ = 0;       // the next of the large sizes
      size_t size_ = 0;
      size_t first_ = 0;  // the place of the current context's first match
    };
    Iterator begin() const { return {m_, 0}; }
    Iterator end() const { return {m_, m_->contextCount_}; }

   private:
    friend class NestedMatches;
    explicit Contexts(const NestedMatches* m) : m_(m) {}
    const NestedMatches* m_;
  };
  Contexts contexts() const { return Contexts(this); }
  size_t contextCount() const { return contextCount_; }

 private:
  static constexpr uint8_t kLargeSize = 255;  // the size is among largeSizes_
  void setSize(uint32_t context, uint32_t size);

  Found found_;
  size_t contextCount_ = 0;
  Numbers beginSteps_;
  uint32_t lastBegin_ = 0;
  // One byte per context, in chunks (set when the walk leaves the context).
  std::vector<std::unique_ptr<uint8_t[]>> sizes_;
  static constexpr size_t kSizesChunkLog2 = 14;
  // The sizes of 255 or more: (context, size), in the order of the contexts.
  std::vector<std::pair<uint32_t, uint32_t>> largeSizes_;
};

}  // namespace scrap
