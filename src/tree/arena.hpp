// The bump allocator behind a document tree: nodes, attribute tables and
// copied texts are carved out of large blocks and all released together when
// the arena goes, so a tree of a million nodes costs a few hundred block
// allocations instead of millions, and freeing it is one pass over the blocks.
//
// Blocks are 2 MiB, aligned to 2 MiB and taken straight from the system, so
// the kernel can back each with one huge page: a fresh tree's memory then
// costs one page fault per 2 MiB instead of one per 4 KiB, which is most of
// what the kernel spends on a large page's tree. A small tree does not want a
// huge page (2 MiB resident for a few nodes): a block gets one only while
// the tree is expected to fill it (`expect`), so a small page's tree takes
// the pages it touches and no more. What is left free in the last block
// once the tree is complete can be given back (`releaseFreeRoom`). Where the
// system has no huge pages the blocks are ordinary.
//
// Objects (8-byte aligned, or 4 for records of 32-bit words) fill a block
// from its start and bytes (unaligned) from its end, so copied texts never leave alignment gaps between
// objects, and the last object allocation stays last while texts are copied; that lets a growing attribute
// list be extended in place (`tryExtend`). Requests of more than kLargestSmallRequest bytes get an
// allocation of their own.
//
// Each block begins with a header naming its arena, so the arena of any small
// object is found from the object's address (`Arena::of`); the arena in turn
// names its owner, which lets a node reach its Document without a field.
//
// Only trivially destructible objects may live here: nothing is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>

namespace scrap {

class Arena {
 public:
  // Requests of at most this many bytes are served from the shared blocks;
  // `of` works for objects of at most this size.
  static constexpr size_t kLargestSmallRequest = 32 * 1024;

  Arena() = default;
  ~Arena();
  // Objects in the arena point into it: it never moves.
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Tells that up to about `bytes` will be allocated: the blocks that this
  // fills get huge pages.
  void expect(size_t bytes) { expected_ = bytes; }

  // Gives the memory of the current block's free room back to the system
  // (it reads as zeros if it is used after all), for a tree that is complete.
  void releaseFreeRoom();

  // Uninitialised memory for an object of `size` bytes, 8-byte aligned.
  void* allocate(size_t size);
  // The same, 4-byte aligned: for records of 32-bit words.
  void* allocateWords(size_t size);

  // Zeroed memory for an object, 8-byte aligned. One with an allocation of
  // its own comes zeroed from the system, so pages that are never written
  // never become resident.
  void* allocateZeroed(size_t size);

  // Tells that the bytes from `from` to `to` of an object of `size` bytes
  // that `allocate` made are read no more: when it has an allocation of its
  // own, the whole pages
  // among them go back to the system before the object is released (only
  // advice; smaller objects keep theirs). For an outgrown array read in
  // order while its successor fills.
  void forget(void* p, size_t size, size_t from, size_t to);

  // Grows the most recent object allocation from `oldSize` to `newSize` bytes
  // without moving it, when it is the most recent one and its block has room.
  bool tryExtend(void* p, size_t oldSize, size_t newSize);

  // Gives back an object of `size` bytes that `allocate` made and nothing
  // uses any more, when it had an allocation of its own (more than
  // kLargestSmallRequest bytes); a smaller one stays until the arena goes.
  // For a table's outgrown arrays, which would otherwise stay beside their
  // successors.
  void release(void* p, size_t size);

  // Room for `n` bytes of text, unaligned.
  char* allocateBytes(size_t n);

  // A copy of the bytes that lives as long as the arena. An empty text gives
  // an empty view with a valid (non-null) pointer.
  std::string_view copy(std::string_view bytes);

  template <class T, class... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>, "arena objects are never destroyed");
    static_assert(alignof(T) <= kAlign);
    return new (allocate(sizeof(T))) T(static_cast<Args&&>(args)...);
  }

  // The arena that allocated `p`, an object of at most kLargestSmallRequest
  // bytes made by `allocate` or `make`.
  static Arena& of(const void* p) {
    auto block = reinterpret_cast<uintptr_t>(p) & ~(kBlockSize - 1);
    return *reinterpret_cast<const BlockHeader*>(block)->arena;
  }

  // What the arena belongs to, for `of`'s callers; null until set.
  void* owner() const { return owner_; }
  void setOwner(void* owner);
  // The owner of the arena that allocated `p` (as for `of`), in one step:
  // each block names it too.
  static void* ownerOf(const void* p) {
    auto block = reinterpret_cast<uintptr_t>(p) & ~(kBlockSize - 1);
    return reinterpret_cast<const BlockHeader*>(block)->owner;
  }

  // Whether `p` points into memory of this arena (a walk over its blocks).
  bool holds(const void* p) const;

  // Bytes handed out so far, and bytes taken from the system for blocks.
  size_t bytesUsed() const { return used_; }
  size_t bytesReserved() const { return reserved_; }

 private:
  static constexpr size_t kAlign = 8;
  static constexpr size_t kBlockSize = size_t{2} << 20;

  struct BlockHeader {
    Arena* arena;
    void* owner;
    BlockHeader* prev;
    bool mapped;  // from mmap; otherwise from operator new, `start` is what to free
    void* start;
  };
  // An allocation of its own, for a large request, in a list that lets any
  // of them go at once.
  struct Large {
    Large* prev;
    Large* next;
    size_t size;  // bytes after the header
  };

  // Memory for a request that does not fit the free room of the current block.
  char* refillObject(size_t size);
  char* refillBytes(size_t n);
  char* large(size_t size, bool zeroed = false);
  void newBlock();

  // The free room of the current block: objects grow `low` upwards, bytes
  // grow `high` downwards.
  char* low_ = nullptr;
  char* high_ = nullptr;
  BlockHeader* blocks_ = nullptr;
  Large* large_ = nullptr;
  void* owner_ = nullptr;
  size_t expected_ = 0;
  size_t used_ = 0;
  size_t reserved_ = 0;
};

inline void* Arena::allocate(size_t size) {
  size = (size + kAlign - 1) & ~(kAlign - 1);
  // After a record of words the room may start 4 bytes off the alignment.
  const auto start = (reinterpret_cast<uintptr_t>(low_) + kAlign - 1) & ~uintptr_t{kAlign - 1};
  const auto end = reinterpret_cast<uintptr_t>(high_);
  // A large request always gets an allocation of its own, which `release`
  // can give back.
  if (start <= end && end - start >= size && size <= kLargestSmallRequest) {
    used_ += size + (start - reinterpret_cast<uintptr_t>(low_));
    low_ = reinterpret_cast<char*>(start) + size;
    return reinterpret_cast<char*>(start);
  }
  used_ += size;
  return refillObject(size);
}

inline void* Arena::allocateWords(size_t size) {
  size = (size + 3) & ~size_t{3};
  used_ += size;
  if (static_cast<size_t>(high_ - low_) >= size) {
    char* p = low_;
    low_ += size;
    return p;
  }
  return refillObject(size);
}

inline char* Arena::allocateBytes(size_t n) {
  used_ += n;
  if (static_cast<size_t>(high_ - low_) >= n) {
    high_ -= n;
    return high_;
  }
  return refillBytes(n);
}

inline bool Arena::tryExtend(void* p, size_t oldSize, size_t newSize) {
  oldSize = (oldSize + kAlign - 1) & ~(kAlign - 1);
  newSize = (newSize + kAlign - 1) & ~(kAlign - 1);
  char* start = static_cast<char*>(p);
  if (start + oldSize != low_ || static_cast<size_t>(high_ - start) < newSize) return false;
  low_ = start + newSize;
  used_ += newSize - oldSize;
  return true;
}

inline std::string_view Arena::copy(std::string_view bytes) {
  if (bytes.empty()) return std::string_view("", 0);
  char* p = allocateBytes(bytes.size());
  memcpy(p, bytes.data(), bytes.size());
  return {p, bytes.size()};
}

}  // namespace scrap
