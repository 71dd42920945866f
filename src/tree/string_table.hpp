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
// attributes each, so a real 64-slot array per element would cost 1 KiB
// each. Up to kSparseLimit entries the table keeps only the occupied slots: an
// entry list sorted by slot index, with each entry's slot index packed beside
// its key, and probing runs over those indices as if over the array (a slot
// is free when no entry carries its index). The capacity stays 64 while
// sparse, because growth starts at 44 entries. The entry that would exceed
// the limit turns the list into the real slot array (each entry at its own
// index) and the table carries on as an ordinary slot array from there, so
// slot indices, walk order and growth are the same in both forms.
//
// Sizes: the table itself is two words, and each entry two more (key and
// value as packed texts, tree/packed.hpp). A table made in its arena right
// before its entries are put (as the reader does) keeps them directly behind
// itself, extending in place: an element's attributes cost 16 bytes plus 16
// per attribute. Every byte lives in the arena the table was made in;
// outgrown lists and arrays are left there (the arena frees everything at
// once), which costs at most as much again as the final form.
#pragma once

#include <cstdint>
#include <string_view>

#include "tree/arena.hpp"
#include "tree/packed.hpp"

namespace scrap {

class StringTable {
  struct Entry;

 public:
  // A new, empty table: capacity 64, count 0, all slots free.
  explicit StringTable(Arena& arena) : arenaWord_(packed::withPointer(0, &arena)) {}

  // Stores a copy of the key and of the value (copied into the arena).
  void put(std::string_view key, std::string_view value);
  // Stores the views themselves: for bytes that live as long as the arena
  // (the page text of the document, copies in the arena, static storage).
  void putView(std::string_view key, std::string_view value);

  // Whether an entry with an equal key (same length, same bytes) exists.
  bool hasKey(std::string_view key) const;
  // A key hashed once, for asking many tables about it.
  struct HashedKey {
    explicit HashedKey(std::string_view key);
    std::string_view text;
    uint32_t hash;
  };
  bool hasKey(const HashedKey& key) const;

  int64_t count() const { return dense() ? static_cast<int64_t>(denseHeader()->count) : sparseCount(); }
  int64_t capacity() const { return int64_t{1} << capacityLog2(); }
  // The slot index an entry occupies; -1 for an absent key.
  int64_t slotOf(std::string_view key) const;

  struct Pair {
    std::string_view key;
    std::string_view value;
  };
  // The walk: the (key, value) pairs in increasing slot index.
  class Iterator {
   public:
    Pair operator*() const { return {p_->key(), p_->value()}; }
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
      while (p_ != end_ && p_->free())
        ++p_;
    }
    const Entry* p_;
    const Entry* end_;
  };
  Iterator begin() const { return {entries(), entries() + stored()}; }
  Iterator end() const { return {entries() + stored(), entries() + stored()}; }

 private:
  static constexpr uint32_t kSparseLimit = 8;
  static constexpr uint32_t kInitialCapacityLog2 = 6;

  // A slot: the key as a packed text with a 10-bit length field and, while
  // the table is sparse, the entry's slot index in the 6 bits above it; the
  // value as a packed text with a 16-bit length field. A key word of 0 marks
  // a free slot of the array; the empty key is stored with a non-null pointer.
  struct Entry {
    uint64_t keyWord;
    uint64_t valueWord;

    static constexpr unsigned kKeyLengthWidth = 10;
    static constexpr unsigned kSlotAt = 10, kSlotWidth = 6;
    static constexpr unsigned kValueLengthWidth = 16;

    bool free() const { return keyWord == 0; }
    std::string_view key() const { return packed::text(keyWord, kKeyLengthWidth); }
    std::string_view value() const { return packed::text(valueWord, kValueLengthWidth); }
    uint32_t slot() const { return static_cast<uint32_t>(packed::field(keyWord, kSlotAt, kSlotWidth)); }
  };
  // In front of the slot array of a dense table.
  struct DenseHeader {
    uint64_t count;
    uint64_t capacityLog2;
  };
  // Where a lookup ended: the entry holding the key, or where it would go.
  struct Probe {
    bool found;
    uint32_t slot;      // the slot found, or the free slot that ends the probe
    uint32_t position;  // index into the entries (sparse: where the slot belongs)
  };

  // The two words: the arena | dense flag, room for entries while sparse;
  // the entries (the slot array when dense) | count while sparse.
  static constexpr unsigned kDenseAt = 0, kRoomAt = 1, kRoomWidth = 4;
  static constexpr unsigned kSparseCountWidth = 4;

  Arena& arena() const { return *packed::pointer<Arena>(arenaWord_); }
  bool dense() const { return packed::field(arenaWord_, kDenseAt, 1) != 0; }
  uint32_t room() const { return static_cast<uint32_t>(packed::field(arenaWord_, kRoomAt, kRoomWidth)); }
  Entry* entries() const { return packed::pointer<Entry>(entriesWord_); }
  uint32_t sparseCount() const {
    return static_cast<uint32_t>(packed::field(entriesWord_, 0, kSparseCountWidth));
  }
  DenseHeader* denseHeader() const { return reinterpret_cast<DenseHeader*>(entries()) - 1; }
  uint32_t capacityLog2() const {
    return dense() ? static_cast<uint32_t>(denseHeader()->capacityLog2) : kInitialCapacityLog2;
  }
  uint32_t stored() const { return dense() ? uint32_t{1} << capacityLog2() : sparseCount(); }

  Probe lookup(std::string_view key, uint32_t hash) const;
  // Stores the entry for an absent key (the lookup's result `at`) whose
  // texts are packed already.
  void insert(uint32_t hash, Probe at, Entry entry);
  void insertSparse(Probe at, Entry entry);
  void setValue(Entry& e, std::string_view value);
  Entry packedEntry(std::string_view key, std::string_view value);
  // A slot array of 2^log2 free slots behind its header.
  Entry* newSlotArray(uint32_t log2, uint64_t count);
  void becomeDense();
  void grow();

  uint64_t arenaWord_;
  uint64_t entriesWord_ = 0;
};

}  // namespace scrap
