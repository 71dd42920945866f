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
// is free when no entry carries its index). The list's entries are key
// words alone until some value is not empty, so valueless attributes
// (<input checked disabled>) cost their key word alone. The capacity stays
// 64 while sparse, because growth starts at 44 entries. The
// entry that would exceed the limit turns the table dense, and from there
// slot indices, walk order and growth are those of the real slot array:
//
// - the entries stay where they are put, in segments that double in size,
//   so an entry never moves and no outgrown copy is left behind; the key
//   words and the value words have segments of their own, and a segment of
//   value words is made only when one of its values is not empty, so a
//   valueless attribute costs its key word and its slot;
// - the slot array holds words of 24 bits, or 32 past 2^24 slots (0 for a
//   free slot): the entry's number + 1 in the low bits, which the capacity
//   leaves room for, and as many of the key's hash bits above them as fit,
//   which ordinary probes compare before keys;
// - a bitmap of the occupied slots, with a summary bit for every full word
//   of it (and so on up), finds the first free slot from a home slot in a
//   few word reads however long the run of occupied slots is, so neither an
//   insertion nor a growth walks a run slot by slot;
// - lookups probe the slot array as described above, and count the slots
//   they pass. When puts have passed far more than ordinary keys ever make
//   them (keys chosen to share their home slots), the table builds a key
//   index, a hash table under a keyed hash with a secret key of its own, and
//   finds keys through it from then on. Ordinary tables never build it.
//
// Sizes: the table itself is one word, and each entry 12 bytes (8 while all
// the values of its small table, or of its segment, are empty): the key as a packed text
// (tree/packed.hpp) and the value as its distance from the key's end and its
// length, since the reader's values follow their names in the page
// (name="value"). A value elsewhere (one decoded into the arena) gets a copy
// of the key right in front of it when the arena's latest bytes end
// there, and otherwise the entry names a record of both texts (32 bytes), as
// it does for a key of 1023 bytes or more and a value of 16 MiB or more. A
// table made in its arena right before its entries are put (as the reader
// does) keeps them directly behind itself, extending in place: an element
// with four attributes spends 56 bytes on them. A dense table adds a header
// of about 500 bytes, 3 bytes per slot and 1 bit per slot of the bitmap.
// Every byte lives in the arena the table was made in; a slot array or key
// index it has outgrown is given back when it had an allocation of its own
// (Arena::release), and a smaller one stays until the arena goes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "tree/arena.hpp"
#include "tree/packed.hpp"

namespace scrap {

class StringTable {
  struct Entry;
  struct Dense;

 public:
  // A new, empty table: capacity 64, count 0, all slots free.
  explicit StringTable(Arena& arena) : word_(packed::withPointer(0, &arena)) {}

  // Stores a copy of the key and of the value (copied into the arena).
  void put(std::string_view key, std::string_view value);
  // Stores the views themselves where it can: for bytes that live as long as
  // the arena (the page text of the document, copies in the arena, static
  // storage). The walk gives back equal texts, not always the same views.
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

  int64_t count() const;
  int64_t capacity() const { return int64_t{1} << capacityLog2(); }
  // The slot index an entry occupies; -1 for an absent key.
  int64_t slotOf(std::string_view key) const;
  // Whether keys are found through the key index (see above) by now.
  bool usesKeyIndex() const;

  struct Pair {
    std::string_view key;
    std::string_view value;
  };
  // The walk: the (key, value) pairs in increasing slot index.
  class Iterator {
   public:
    Pair operator*() const;
    Iterator& operator++() {
      ++pos_;
      skipFree();
      return *this;
    }
    bool operator==(const Iterator& o) const { return pos_ == o.pos_; }

   private:
    friend class StringTable;
    Iterator(const StringTable& t, uint32_t pos);
    void skipFree();
    const unsigned char* list_;  // the sparse list
    bool valued_;                // whose entries have value words
    const Dense* dense_;
    uint32_t pos_;
    uint32_t end_;
  };
  Iterator begin() const { return {*this, 0}; }
  Iterator end() const { return {*this, stored()}; }

 private:
  static constexpr uint32_t kSparseLimit = 8;
  static constexpr uint32_t kInitialCapacityLog2 = 6;

  // An entry, 12 bytes without padding (read and written whole, unaligned):
  // the key as a packed text with a 10-bit length field and, while the table
  // is sparse, the entry's slot index in the 6 bits above it; the value as
  // its distance from the key's end (8 bits) and its length (24 bits). A key
  // length field of all ones makes the key word name a Record instead.
  struct [[gnu::packed]] Entry {
    uint64_t keyWord;
    uint32_t valueWord;

    static constexpr unsigned kKeyLengthWidth = 10;
    static constexpr uint64_t kRecordMark = (uint64_t{1} << kKeyLengthWidth) - 1;
    static constexpr unsigned kSlotAt = 10, kSlotWidth = 6;
    static constexpr unsigned kValueLengthBits = 24;
    static constexpr uint32_t kValueLengthMask = (uint32_t{1} << kValueLengthBits) - 1;
    static constexpr uint32_t kFarthest = 255;  // the largest distance

    bool isRecord() const { return packed::field(keyWord, 0, kKeyLengthWidth) == kRecordMark; }
    // The value word for a value beside a key that ends at `keyEnd`; -1
    // when the value is not close behind it or too long.
    static int64_t valueWordFor(const char* keyEnd, std::string_view value);
    std::string_view key() const;
    std::string_view value() const;
    uint32_t slot() const { return static_cast<uint32_t>(packed::field(keyWord, kSlotAt, kSlotWidth)); }
  };
  struct Record {
    std::string_view key;
    std::string_view value;
  };
  struct KeyIndex;
  struct Occupancy;
  // The state of a dense table, made once when it turns dense.
  struct Dense {
    // Segment s holds the entries numbered from 8 * (2^s - 1), 8 * 2^s of
    // them: 28 segments number more than 2^31 entries.
    static constexpr unsigned kSegments = 28;
    static constexpr unsigned kMaxLevels = 7;

    uint32_t count;
    uint32_t capacityLog2;
    uint64_t probeSteps;   // slots passed by the lookups of puts, until there is a key index
    unsigned char* slots;  // per slot 0 when free, else a slotWord of slotBytes bytes
    uint32_t slotBytes;    // 3 up to 2^24 slots, where the entry's number leaves room, else 4
    uint32_t wordMask;     // the bits of a slot word that the array keeps
    uint64_t* occupied;    // the bitmap: level 0 one bit per slot, then the summary levels
    KeyIndex* index;       // null until built
    uint32_t levels;
    uint32_t levelAt[kMaxLevels];  // where each level's words start in `occupied`
    uint64_t* keys[kSegments];     // the entries' key words
    uint32_t* values[kSegments];   // their value words; null while all are 0

    // A slot's word, read as 4 bytes (the array has room past its end); a
    // 3-byte word is the low bytes of the 32-bit one.
    static_assert(std::endian::native == std::endian::little);
    uint32_t slotAt(uint32_t slot) const {
      uint32_t v;
      memcpy(&v, slots + size_t{slot} * slotBytes, sizeof v);
      return v & wordMask;
    }
    void setSlot(uint32_t slot, uint32_t word) const {
      memcpy(slots + size_t{slot} * slotBytes, &word, slotBytes);
    }
    uint32_t numberAt(uint32_t slot) const {
      return (slotAt(slot) & ((uint32_t{1} << capacityLog2) - 1)) - 1;
    }
    static unsigned segmentOf(uint32_t i) { return 31 - static_cast<unsigned>(__builtin_clz((i >> 3) + 1)); }
    static uint32_t indexIn(uint32_t i, unsigned segment) { return i + 8 - (uint32_t{8} << segment); }
    static size_t segmentSize(unsigned segment) { return size_t{8} << segment; }
    const uint64_t* keyWordOf(uint32_t i) const {
      const unsigned s = segmentOf(i);
      return &keys[s][indexIn(i, s)];
    }
    Entry entry(uint32_t i) const {
      const unsigned s = segmentOf(i);
      const uint32_t at = indexIn(i, s);
      return {keys[s][at], values[s] ? values[s][at] : 0};
    }
    // Stores the entry with the given number, whose segments exist but for
    // a segment of value words, which is made here when needed.
    void setEntry(Arena& arena, uint32_t i, Entry e);
  };
  // A slot's word in an array of 2^log2 slots: the key's hash bits above the
  // home slot's, and the entry's number + 1 (below 2^log2, as an array is at
  // most two thirds full).
  static uint32_t slotWord(uint32_t hash, uint32_t log2, uint32_t number) {
    return (hash & ~((uint32_t{1} << log2) - 1)) | (number + 1);
  }
  // Where a lookup ended: the entry holding the key, or where it would go.
  struct Probe {
    bool found;
    uint32_t slot;      // the slot found, or the free slot that ends the probe
    uint32_t position;  // sparse: index into the list (where the slot belongs); dense: the entry's number
    uint32_t steps;     // occupied slots passed
  };

  // The word: a pointer | dense flag | room and count of the sparse list |
  // whether the list has value words. The pointer names the arena until
  // there is room for entries, then the sparse list or the dense state; both live in
  // the arena, which tells its own address (Arena::of), wherever the table
  // itself is.
  static constexpr unsigned kDenseAt = 0;
  static constexpr unsigned kRoomAt = 1, kRoomWidth = 4;
  static constexpr unsigned kCountAt = 5, kCountWidth = 4;
  static constexpr unsigned kValuedAt = 9;

  bool dense() const { return packed::field(word_, kDenseAt, 1) != 0; }
  uint32_t room() const { return static_cast<uint32_t>(packed::field(word_, kRoomAt, kRoomWidth)); }
  uint32_t sparseCount() const { return static_cast<uint32_t>(packed::field(word_, kCountAt, kCountWidth)); }
  Arena& arena() const {
    void* p = packed::pointer<void>(word_);
    return !dense() && room() == 0 ? *static_cast<Arena*>(p) : Arena::of(p);
  }
  bool valued() const { return packed::field(word_, kValuedAt, 1) != 0; }
  // The sparse list: `room` entries of 12 bytes, or of 8 (the key word
  // alone) while every value is empty.
  unsigned char* list() const { return packed::pointer<unsigned char>(word_); }
  static size_t entrySize(bool valued) { return valued ? sizeof(Entry) : sizeof(uint64_t); }
  static size_t listSize(uint32_t room, bool valued) { return room * entrySize(valued); }
  static Entry entryAt(const unsigned char* list, bool valued, uint32_t i);
  Entry sparseEntry(uint32_t i) const { return entryAt(list(), valued(), i); }
  void setSparseEntry(uint32_t i, Entry e);
  Dense* denseState() const { return packed::pointer<Dense>(word_); }
  uint32_t capacityLog2() const { return dense() ? denseState()->capacityLog2 : kInitialCapacityLog2; }
  // The walk's positions: list entries while sparse, slots when dense.
  uint32_t stored() const { return dense() ? uint32_t{1} << capacityLog2() : sparseCount(); }

  Probe lookup(std::string_view key, uint32_t hash) const;
  Probe lookupSparse(std::string_view key, uint32_t hash) const;
  Probe lookupDense(std::string_view key, uint32_t hash) const;
  // Through the key index, with the key's keyed hash.
  Probe lookupIndexed(std::string_view key, uint32_t keyed) const;
  template <bool Copy>
  void putText(std::string_view key, std::string_view value);
  // An entry for the texts, which must live as long as the arena.
  Entry viewEntry(std::string_view key, std::string_view value);
  // viewEntry where the value does not follow the key closely.
  Entry placedEntry(std::string_view key, std::string_view value);
  // An entry for copies of the texts, side by side in the arena.
  Entry copiedEntry(std::string_view key, std::string_view value);
  Entry recordEntry(std::string_view key, std::string_view value);
  void insertSparse(Probe at, Entry entry);
  // Room for `room` entries, with value words when `valued`; the list is
  // moved or extended in place as need be.
  void reshapeSparse(uint32_t room, bool valued);
  static void moveEntries(const unsigned char* from, bool fromValued, unsigned char* to, bool toValued,
                          uint32_t count);
  void insertDense(uint32_t hash, uint32_t keyedHash, Entry entry);
  void becomeDense();
  // A free slot array and bitmap of 2^log2 slots for the dense state.
  void newSlotArray(Dense& d, uint32_t log2);
  void grow();
  void buildIndex();

  uint64_t word_;
};

inline std::string_view StringTable::Entry::key() const {
  if (isRecord()) [[unlikely]]
    return packed::pointer<const Record>(keyWord)->key;
  return {packed::pointer<const char>(keyWord),
          static_cast<size_t>(packed::field(keyWord, 0, kKeyLengthWidth))};
}

inline std::string_view StringTable::Entry::value() const {
  if (isRecord()) [[unlikely]]
    return packed::pointer<const Record>(keyWord)->value;
  const char* keyEnd = packed::pointer<const char>(keyWord) + packed::field(keyWord, 0, kKeyLengthWidth);
  return {keyEnd + (valueWord >> kValueLengthBits), valueWord & kValueLengthMask};
}

inline StringTable::Entry StringTable::entryAt(const unsigned char* list, bool valued, uint32_t i) {
  Entry e{0, 0};
  if (valued) {
    memcpy(&e, list + i * sizeof(Entry), sizeof(Entry));
  } else {
    memcpy(&e.keyWord, list + i * sizeof(uint64_t), sizeof(uint64_t));
  }
  return e;
}

inline int64_t StringTable::count() const {
  return dense() ? static_cast<int64_t>(denseState()->count) : sparseCount();
}

inline bool StringTable::usesKeyIndex() const {
  return dense() && denseState()->index != nullptr;
}

inline StringTable::Iterator::Iterator(const StringTable& t, uint32_t pos)
    : list_(t.dense() ? nullptr : t.list()),
      valued_(t.valued()),
      dense_(t.dense() ? t.denseState() : nullptr),
      pos_(pos),
      end_(t.stored()) {
  skipFree();
}

inline void StringTable::Iterator::skipFree() {
  if (dense_)
    while (pos_ != end_ && dense_->slotAt(pos_) == 0)
      ++pos_;
}

inline StringTable::Pair StringTable::Iterator::operator*() const {
  const Entry e = dense_ ? dense_->entry(dense_->numberAt(pos_)) : entryAt(list_, valued_, pos_);
  return {e.key(), e.value()};
}

}  // namespace scrap
