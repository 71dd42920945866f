// The attribute table of an element: a case-sensitive map from attribute name
// to value whose walk order is the order of its hash slots, which is the order
// in which the serializer prints attributes.
//
// The table behaves exactly like an open-addressing slot array: capacity a
// power of two, 64 at creation; a key's home slot is its MurmurHash3 (x86_32,
// seed 0) AND (capacity - 1); lookups probe linearly from the home slot to the
// first free slot; before an insertion the array doubles when 2 * capacity <
// 3 * count or capacity - count <= 3 (the 44th distinct key doubles 64 to 128),
// re-inserting the old entries in increasing slot order; a put of a present
// key replaces the value in place; the walk visits slots 0, 1, 2, ...
//
// How it is stored: a page has tens of thousands of elements with one or two
// attributes each, so a real 64-slot array per element would cost 1.5 KiB
// each. Up to kSparseLimit entries the table keeps only the occupied slots: an
// entry list sorted by slot index, with each entry's slot index beside it, and
// probing runs over those indices as if over the array (a slot is free when no
// entry carries its index). The capacity stays 64 while sparse, because growth
// starts at 44 entries. The entry that would exceed the limit turns the list
// into the real slot array (each entry at its own index) and the table carries
// on as an ordinary slot array from there, so slot indices, walk order and
// growth are the same in both forms. Every byte lives in the arena the table
// was made in; outgrown lists and arrays are left there (the arena frees
// everything at once), which costs at most as much again as the final form.
#pragma once

#include <cstdint>
#include <string_view>

#include "tree/arena.hpp"

namespace scrap {

class StringTable {
  struct Entry;

 public:
  // A new, empty table: capacity 64, count 0, all slots free.
  explicit StringTable(Arena& arena) : arena_(&arena) {}

  // Stores a copy of the key and of the value (copied into the arena).
  void put(std::string_view key, std::string_view value);
  // Stores the views themselves: for bytes that live as long as the arena
  // (the page text of the document, copies in the arena, static storage).
  void putView(std::string_view key, std::string_view value);

  // Whether an entry with an equal key (same length, same bytes) exists.
  bool hasKey(std::string_view key) const;

  int64_t count() const { return count_; }
  int64_t capacity() const { return int64_t{1} << capacityLog2_; }
  // The slot index an entry occupies; -1 for an absent key.
  int64_t slotOf(std::string_view key) const;

  struct Pair {
    std::string_view key;
    std::string_view value;
  };
  // The walk: the (key, value) pairs in increasing slot index.
  class Iterator {
   public:
    Pair operator*() const { return {{p_->key, p_->keyLen}, {p_->value, p_->valueLen}}; }
    Iterator& operator++() {
      ++p_;
      skipFree();
      return *this;
    }
    bool operator==(const Iterator& o) const { return p_ == o.p_; }

   private:
    friend class StringTable;
    Iterator(const Entry* p, const Entry* end) : p_(p), end_(end) { skipFree(); }
    void skipFree() {
      while (p_ != end_ && !p_->key)
        ++p_;
    }
    const Entry* p_;
    const Entry* end_;
  };
  Iterator begin() const { return {entries_, entries_ + stored()}; }
  Iterator end() const { return {entries_ + stored(), entries_ + stored()}; }

 private:
  static constexpr uint32_t kSparseLimit = 8;
  static constexpr uint8_t kInitialCapacityLog2 = 6;

  // A slot. A null key pointer marks a free slot; the empty key is stored
  // with a non-null pointer. Lengths are 32-bit to keep slots small; longer
  // texts are refused (RangeDefect).
  struct Entry {
    const char* key;
    const char* value;
    uint32_t keyLen;
    uint32_t valueLen;
  };
  // Where a lookup ended: the entry holding the key, or where it would go.
  struct Probe {
    bool found;
    uint32_t slot;      // the slot found, or the free slot that ends the probe
    uint32_t position;  // index into entries_ (sparse: where the slot belongs)
  };

  uint32_t stored() const { return dense_ ? (uint32_t{1} << capacityLog2_) : count_; }
  Probe lookup(std::string_view key, uint32_t hash) const;
  void insert(uint32_t hash, Probe at, Entry entry);
  void becomeDense();
  void grow();

  Arena* arena_;
  Entry* entries_ = nullptr;  // sparse: count_ entries by slot; dense: the slot array
  uint32_t count_ = 0;
  uint8_t capacityLog2_ = kInitialCapacityLog2;
  uint8_t sparseRoom_ = 0;  // entries allocated while sparse
  bool dense_ = false;
  uint8_t sparseSlot_[kSparseLimit] = {};  // while sparse: the slot of entries_[i]
};

}  // namespace scrap
