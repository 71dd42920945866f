// The bump allocator behind a document tree: nodes, attribute tables and
// copied texts are carved out of large blocks and all released together when
// the arena goes, so a tree of a million nodes costs a few hundred block
// allocations instead of millions, and freeing it is one pass over the blocks.
//
// Two cursors share the block list: one for objects (8-byte aligned) and one
// for bytes (unaligned), so copied texts never leave alignment gaps between
// objects, and the last object allocation stays last while texts are copied;
// that lets a growing attribute list be extended in place (`tryExtend`).
// Only trivially destructible objects may live here: nothing is destroyed.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>

namespace scrap {

class Arena {
 public:
  Arena() = default;
  ~Arena();
  // Objects in the arena point into it: it never moves.
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Uninitialised memory for an object of `size` bytes, 8-byte aligned.
  void* allocate(size_t size);

  // Grows the most recent object allocation from `oldSize` to `newSize` bytes
  // without moving it, when it is the most recent one and its block has room.
  bool tryExtend(void* p, size_t oldSize, size_t newSize);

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

  // Bytes handed out so far, and bytes taken from the system for blocks.
  size_t bytesUsed() const { return used_; }
  size_t bytesReserved() const { return reserved_; }

 private:
  static constexpr size_t kAlign = 8;
  static constexpr size_t kFirstBlock = 4 * 1024;
  static constexpr size_t kLargestBlock = 1024 * 1024;

  struct Block {
    Block* prev;
    size_t size;  // bytes after the header
  };
  struct Cursor {
    char* pos = nullptr;
    char* end = nullptr;
  };

  // Memory for a request that does not fit the cursor's block: a fresh block
  // for the cursor, or a block of its own for a large request.
  char* refill(Cursor& cursor, size_t size);
  char* newBlock(size_t size);

  Block* blocks_ = nullptr;
  Cursor objects_;
  Cursor bytes_;
  size_t nextBlockSize_ = kFirstBlock;
  size_t used_ = 0;
  size_t reserved_ = 0;
};

inline void* Arena::allocate(size_t size) {
  size = (size + kAlign - 1) & ~(kAlign - 1);
  used_ += size;
  if (static_cast<size_t>(objects_.end - objects_.pos) >= size) {
    char* p = objects_.pos;
    objects_.pos += size;
    return p;
  }
  return refill(objects_, size);
}

inline char* Arena::allocateBytes(size_t n) {
  used_ += n;
  if (static_cast<size_t>(bytes_.end - bytes_.pos) >= n) {
    char* p = bytes_.pos;
    bytes_.pos += n;
    return p;
  }
  return refill(bytes_, n);
}

inline std::string_view Arena::copy(std::string_view bytes) {
  if (bytes.empty()) return std::string_view("", 0);
  char* p = allocateBytes(bytes.size());
  memcpy(p, bytes.data(), bytes.size());
  return {p, bytes.size()};
}

}  // namespace scrap
