#include "tree/string_table.hpp"

#include <cstring>
#include <string>

#include "runtime/errors.hpp"
#include "runtime/keyed_hash.hpp"
#include "runtime/murmur3.hpp"

namespace scrap {

static_assert(sizeof(void*) != 8 || sizeof(StringTable) == 8);

// The key index of a dense table: open addressing with linear probing under
// a keyed hash, whose secret the table draws when it builds the index. A cell
// holds the low 32 bits of the key's hash and the entry's number + 1 (0: an
// empty cell); it is kept at most half full.
struct StringTable::KeyIndex {
  HashKey secret;
  uint32_t log2;
  uint32_t used;
  uint64_t* cells;

  uint32_t hashOf(std::string_view key) const { return static_cast<uint32_t>(keyedHash(secret, key)); }
  void place(uint64_t cell) {
    const uint32_t mask = (uint32_t{1} << log2) - 1;
    uint32_t i = static_cast<uint32_t>(cell >> 32) & mask;
    while (cells[i] != 0)
      i = (i + 1) & mask;
    cells[i] = cell;
  }
};

namespace {

// A stored key is never a null pointer, also when empty: its value is found
// from where it ends.
const char* keyPointer(std::string_view key) {
  return key.data() ? key.data() : "";
}

bool sameKey(std::string_view stored, std::string_view key) {
  return stored.size() == key.size() && (key.empty() || memcmp(stored.data(), key.data(), key.size()) == 0);
}

// Slots that lookups may pass, in all, before a table builds its key index:
// far more than ordinary keys make them pass (about two per put at the
// table's fill), so only keys that pile up on shared home slots reach it.
uint64_t probeBudget(uint32_t count) {
  return 16 * uint64_t{count} + 1024;
}

constexpr uint32_t kLevelBits = 6;  // 64 bits per bitmap word

// The bitmap's words per level for 2^log2 slots: level 0 has a bit per slot,
// each higher level a bit per word of the level below; the top has one word.
uint32_t levelWords(uint32_t log2, uint32_t level) {
  const uint32_t shift = kLevelBits * (level + 1);
  return log2 <= shift ? 1 : uint32_t{1} << (log2 - shift);
}
uint32_t levelBits(uint32_t log2, uint32_t level) {
  return level == 0 ? uint32_t{1} << log2 : levelWords(log2, level - 1);
}

}  // namespace

[[gnu::always_inline]] inline StringTable::Probe StringTable::lookupSparse(std::string_view key,
                                                                           uint32_t hash) const {
  // The same probe sequence as over the slot array; a slot is occupied
  // exactly when some entry carries its index.
  const uint32_t mask = (uint32_t{1} << kInitialCapacityLog2) - 1;
  uint32_t slot = hash & mask;
  const unsigned char* list = this->list();
  const bool valued = this->valued();
  const uint32_t count = sparseCount();
  auto entry = [&](uint32_t i) { return entryAt(list, valued, i); };
  auto slotAt = [&](uint32_t i) { return entry(i).slot(); };
  uint32_t steps = 0;
  uint32_t pos = 0;
  for (;;) {
    while (pos < count && slotAt(pos) < slot)
      ++pos;
    if (pos == count || slotAt(pos) != slot) return {false, slot, pos, steps};
    if (sameKey(entry(pos).key(), key)) return {true, slot, pos, steps};
    slot = (slot + 1) & mask;
    ++steps;
    // The run of occupied slots wraps from the last slot to slot 0.
    if (slot == 0) pos = 0;
  }
}

inline StringTable::Probe StringTable::lookupDense(std::string_view key, uint32_t hash) const {
  const Dense& d = *denseState();
  const uint32_t mask = (uint32_t{1} << d.capacityLog2) - 1;
  // Only a slot whose hash bits match leads to its entry's key.
  const uint32_t tag = hash & ~mask & d.wordMask;
  uint32_t slot = hash & mask;
  uint32_t steps = 0;
  for (;;) {
    const uint32_t v = d.slotAt(slot);
    if (v == 0) return {false, slot, 0, steps};
    const uint32_t number = (v & mask) - 1;
    if ((v & ~mask) == tag && sameKey(d.entry(number).key(), key)) return {true, slot, number, steps};
    slot = (slot + 1) & mask;
    ++steps;
  }
}

// Only `found` and `position` (the entry's number) tell anything.
inline StringTable::Probe StringTable::lookupIndexed(std::string_view key, uint32_t keyed) const {
  const Dense& d = *denseState();
  const KeyIndex& x = *d.index;
  const uint32_t mask = (uint32_t{1} << x.log2) - 1;
  for (uint32_t i = keyed & mask;; i = (i + 1) & mask) {
    const uint64_t cell = x.cells[i];
    if (cell == 0) return {false, 0, 0, 0};
    const auto number = static_cast<uint32_t>(cell) - 1;
    if (static_cast<uint32_t>(cell >> 32) == keyed && sameKey(d.entry(number).key(), key))
      return {true, 0, number, 0};
  }
}

inline StringTable::Probe StringTable::lookup(std::string_view key, uint32_t hash) const {
  if (!dense()) return lookupSparse(key, hash);
  if (const KeyIndex* x = denseState()->index) return lookupIndexed(key, x->hashOf(key));
  return lookupDense(key, hash);
}

bool StringTable::hasKey(std::string_view key) const {
  return lookup(key, murmur3(key)).found;
}

StringTable::HashedKey::HashedKey(std::string_view key) : text(key), hash(murmur3(key)) {}

bool StringTable::hasKey(const HashedKey& key) const {
  return lookup(key.text, key.hash).found;
}

int64_t StringTable::slotOf(std::string_view key) const {
  // The plain probe, which also tells the slot; the key index knows entries only.
  const uint32_t hash = murmur3(key);
  Probe p = dense() ? lookupDense(key, hash) : lookupSparse(key, hash);
  return p.found ? p.slot : -1;
}

inline int64_t StringTable::Entry::valueWordFor(const char* keyEnd, std::string_view value) {
  if (value.size() > kValueLengthMask) return -1;
  if (value.empty()) return 0;
  const auto at = reinterpret_cast<uintptr_t>(value.data()), end = reinterpret_cast<uintptr_t>(keyEnd);
  if (at < end || at - end > kFarthest) return -1;
  return static_cast<int64_t>((at - end) << kValueLengthBits | value.size());
}

StringTable::Entry StringTable::recordEntry(std::string_view key, std::string_view value) {
  auto* r = arena().make<Record>(Record{{keyPointer(key), key.size()}, value});
  return {packed::withField(packed::withPointer(0, r), 0, Entry::kKeyLengthWidth, Entry::kRecordMark), 0};
}

namespace {

uint64_t keyWordOf(const char* key, size_t size, unsigned lengthWidth) {
  return packed::withField(packed::withPointer(0, key), 0, lengthWidth, size);
}

}  // namespace

inline StringTable::Entry StringTable::viewEntry(std::string_view key, std::string_view value) {
  // As the reader puts them: the value right behind its name, or empty.
  if (key.size() < Entry::kRecordMark) [[likely]] {
    const char* k = keyPointer(key);
    if (const int64_t v = Entry::valueWordFor(k + key.size(), value); v >= 0) [[likely]]
      return {keyWordOf(k, key.size(), Entry::kKeyLengthWidth), static_cast<uint32_t>(v)};
  }
  return placedEntry(key, value);
}

StringTable::Entry StringTable::placedEntry(std::string_view key, std::string_view value) {
  checkFitsUint32(key.size());
  checkFitsUint32(value.size());
  // A value decoded into the arena is usually the arena's latest bytes,
  // which grow downwards: a copy of the key lands right in front of it.
  if (key.size() < Entry::kRecordMark && !value.empty() && value.size() <= Entry::kValueLengthMask) {
    char* copy = arena().allocateBytes(key.size());
    if (copy + key.size() == value.data()) {
      if (!key.empty()) memcpy(copy, key.data(), key.size());
      return {keyWordOf(copy, key.size(), Entry::kKeyLengthWidth), static_cast<uint32_t>(value.size())};
    }
  }
  return recordEntry(key, value);
}

StringTable::Entry StringTable::copiedEntry(std::string_view key, std::string_view value) {
  checkFitsUint32(key.size());
  checkFitsUint32(value.size());
  char* copy = arena().allocateBytes(key.size() + value.size());
  if (!key.empty()) memcpy(copy, key.data(), key.size());
  if (!value.empty()) memcpy(copy + key.size(), value.data(), value.size());
  return viewEntry({copy, key.size()}, {copy + key.size(), value.size()});
}

inline void StringTable::setSparseEntry(uint32_t i, Entry e) {
  if (valued()) {
    memcpy(list() + i * sizeof(Entry), &e, sizeof(Entry));
  } else {
    memcpy(list() + i * sizeof(uint64_t), &e.keyWord, sizeof(uint64_t));
  }
}

void StringTable::moveEntries(const unsigned char* from, bool fromValued, unsigned char* to, bool toValued,
                              uint32_t count) {
  // The last first: in place, entries that grow only move up.
  for (uint32_t i = count; i-- > 0;) {
    const Entry e = entryAt(from, fromValued, i);
    if (toValued) {
      memcpy(to + i * sizeof(Entry), &e, sizeof(Entry));
    } else {
      memcpy(to + i * sizeof(uint64_t), &e.keyWord, sizeof(uint64_t));
    }
  }
}

inline void StringTable::reshapeSparse(uint32_t newRoom, bool newValued) {
  const uint32_t count = sparseCount(), oldRoom = room();
  const bool oldValued = valued();
  Arena& a = arena();
  // Extended in place when the list (or, before there is one, the table it
  // would start behind) is the arena's latest object; else moved to room
  // for twice the entries, up to the limit.
  unsigned char* old = oldRoom == 0 ? nullptr : list();
  void* object = old ? static_cast<void*>(old) : this;
  const size_t size = old ? listSize(oldRoom, oldValued) : sizeof(StringTable);
  unsigned char* to = old ? old : reinterpret_cast<unsigned char*>(this + 1);
  if (!a.tryExtend(object, size, (old ? 0 : sizeof(StringTable)) + listSize(newRoom, newValued)))
      [[unlikely]] {
    if (newRoom > oldRoom) newRoom = count == 0 ? 1 : count * 2 > kSparseLimit ? kSparseLimit : count * 2;
    to = static_cast<unsigned char*>(a.allocate(listSize(newRoom, newValued)));
  }
  if (count > 0 && (to != old || newValued != oldValued)) [[unlikely]]
    moveEntries(old, oldValued, to, newValued, count);
  word_ = packed::withField(packed::withField(packed::withPointer(word_, to), kRoomAt, kRoomWidth, newRoom),
                            kValuedAt, 1, newValued);
}

inline void StringTable::insertSparse(Probe at, Entry entry) {
  const uint32_t count = sparseCount();
  const bool isValued = valued();
  const bool needValues = isValued || entry.valueWord != 0;
  if (count == room() && needValues == isValued) [[likely]] {
    // Most lists grow by one in place, the first one behind the table.
    void* object = count == 0 ? static_cast<void*>(this) : list();
    const size_t size = count == 0 ? sizeof(StringTable) : listSize(count, isValued);
    if (arena().tryExtend(object, size, size + entrySize(isValued))) {
      unsigned char* entries = count == 0 ? reinterpret_cast<unsigned char*>(this + 1) : list();
      word_ = packed::withField(packed::withPointer(word_, entries), kRoomAt, kRoomWidth, count + 1);
    } else {
      reshapeSparse(count + 1, needValues);
    }
  } else if (count == room() || needValues != isValued) {
    reshapeSparse(count == room() ? count + 1 : room(), needValues);
  }
  // At most seven entries move, usually none.
  for (uint32_t i = count; i > at.position; --i)
    setSparseEntry(i, sparseEntry(i - 1));
  entry.keyWord = packed::withField(entry.keyWord, Entry::kSlotAt, Entry::kSlotWidth, at.slot);
  setSparseEntry(at.position, entry);
  word_ = packed::withField(word_, kCountAt, kCountWidth, count + 1);
}

// The bitmap of the occupied slots of a dense table.
struct StringTable::Occupancy {
  const Dense& d;

  void set(uint32_t slot) const {
    uint64_t& first = d.occupied[slot >> kLevelBits];
    first |= uint64_t{1} << (slot & 63);
    if (first != ~uint64_t{0}) [[likely]]
      return;
    // A word became full: so its bit in the level above is set, and so on.
    uint64_t pos = slot >> kLevelBits;
    for (uint32_t level = 1; level < d.levels; ++level, pos >>= kLevelBits) {
      uint64_t& word = d.occupied[d.levelAt[level] + (pos >> kLevelBits)];
      word |= uint64_t{1} << (pos & 63);
      if (word != ~uint64_t{0}) return;
    }
  }

  // The first free slot from `home` on, wrapping from the last slot to slot
  // 0: where linear probing from `home` ends.
  uint32_t firstFree(uint32_t home) const {
    // Mostly the home slot's own word has a free slot at or after it (level
    // 0 starts the bitmap).
    const uint64_t free = ~d.occupied[home >> kLevelBits] & (~uint64_t{0} << (home & 63));
    if (free != 0) [[likely]]
      return (home & ~uint32_t{63}) + static_cast<unsigned>(__builtin_ctzll(free));
    int64_t at = firstFreeFrom(home);
    if (at < 0) at = firstFreeFrom(0);
    return static_cast<uint32_t>(at);
  }

  // The first free slot at or after `from`, or -1 when all up to the last
  // slot are occupied. Up while the current word has no free bit left, then
  // down along the clear bits.
  int64_t firstFreeFrom(uint32_t from) const {
    uint32_t level = 0;
    uint64_t pos = from;
    for (;;) {
      if (pos >= levelBits(d.capacityLog2, level)) return -1;
      const uint64_t w = pos >> kLevelBits;
      const uint64_t free = ~d.occupied[d.levelAt[level] + w] & (~uint64_t{0} << (pos & 63));
      if (free != 0) {
        uint64_t at = (w << kLevelBits) + static_cast<unsigned>(__builtin_ctzll(free));
        while (level > 0) {
          --level;
          at =
              (at << kLevelBits) + static_cast<unsigned>(__builtin_ctzll(~d.occupied[d.levelAt[level] + at]));
        }
        return static_cast<int64_t>(at);
      }
      if (level + 1 == d.levels) return -1;
      pos = w + 1;
      ++level;
    }
  }
};

void StringTable::Dense::setEntry(Arena& arena, uint32_t i, Entry e) {
  const unsigned s = segmentOf(i);
  const uint32_t at = indexIn(i, s);
  keys[s][at] = e.keyWord;
  if (!values[s]) {
    if (e.valueWord == 0) return;
    values[s] = static_cast<uint32_t*>(arena.allocate(segmentSize(s) * sizeof(uint32_t)));
    memset(values[s], 0, segmentSize(s) * sizeof(uint32_t));
  }
  values[s][at] = e.valueWord;
}

namespace {

// The words of the bitmap of 2^log2 slots, all levels.
uint32_t bitmapWords(uint32_t log2) {
  uint32_t words = 0;
  for (uint32_t level = 0;; ++level) {
    words += levelWords(log2, level);
    if (levelWords(log2, level) == 1) return words;
  }
}

uint32_t slotBytesFor(uint32_t log2) {
  return log2 <= 24 ? 3 : 4;
}

// The bytes of a slot array of 2^log2 slots and its bitmap, which share one
// allocation (the bitmap first: 8-byte words), and room for reading the last
// slot as 4 bytes.
size_t slotArrayBytes(uint32_t log2) {
  return bitmapWords(log2) * sizeof(uint64_t) + (size_t{1} << log2) * slotBytesFor(log2) + sizeof(uint32_t);
}

}  // namespace

void StringTable::newSlotArray(Dense& d, uint32_t log2) {
  uint32_t levels = 0, words = 0;
  for (;; ++levels) {
    d.levelAt[levels] = words;
    words += levelWords(log2, levels);
    if (levelWords(log2, levels) == 1) break;
  }
  ++levels;
  // Zeroed by the system: a growth fills the new array from both its halves'
  // starts onwards, so its pages become resident as the old array's go.
  auto* memory = static_cast<char*>(arena().allocateZeroed(slotArrayBytes(log2)));
  auto* bits = reinterpret_cast<uint64_t*>(memory);
  // Bits past the end of a level count as occupied, so no search stops there.
  for (uint32_t level = 1; level < levels; ++level) {
    const uint32_t n = levelBits(log2, level);
    if (n % 64 != 0) bits[d.levelAt[level] + n / 64] = ~uint64_t{0} << (n % 64);
  }
  d.slots = reinterpret_cast<unsigned char*>(memory + words * sizeof(uint64_t));
  d.slotBytes = slotBytesFor(log2);
  d.wordMask = d.slotBytes == 4 ? ~uint32_t{0} : (uint32_t{1} << 24) - 1;
  d.occupied = bits;
  d.levels = levels;
  d.capacityLog2 = log2;
}

void StringTable::becomeDense() {
  const uint32_t count = sparseCount();
  Arena& a = arena();
  auto* d = static_cast<Dense*>(a.allocate(sizeof(Dense)));
  memset(d, 0, sizeof(Dense));
  d->count = count;
  // The sparse list's entries fill the first segment, eight of them.
  static_assert(kSparseLimit == 8);
  d->keys[0] = static_cast<uint64_t*>(a.allocate(Dense::segmentSize(0) * sizeof(uint64_t)));
  newSlotArray(*d, kInitialCapacityLog2);
  const Occupancy occ{*d};
  for (uint32_t i = 0; i < count; ++i) {
    const Entry e = sparseEntry(i);
    d->setEntry(a, i, e);
    d->setSlot(e.slot(), slotWord(murmur3(e.key()), kInitialCapacityLog2, i));
    occ.set(e.slot());
  }
  word_ = packed::withField(packed::withPointer(0, d), kDenseAt, 1, 1);
}

void StringTable::grow() {
  Dense& d = *denseState();
  const uint32_t oldLog2 = d.capacityLog2;
  // Slot indices are 32-bit; an array of 2^31 slots would need 8 GiB.
  SCRAP_ASSERT(oldLog2 < 31, "attribute table too large");
  const Dense before = d;
  const unsigned char* old = d.slots;
  void* oldMemory = d.occupied;
  const uint32_t oldCapacity = uint32_t{1} << oldLog2;
  newSlotArray(d, oldLog2 + 1);
  const Occupancy occ{d};
  const uint32_t oldMask = oldCapacity - 1, mask = 2 * oldCapacity - 1;
  // The old slots are read in order, but their entries and keys lie all
  // over: they are asked for well before they are hashed.
  constexpr uint32_t kEntryAhead = 16, kKeyAhead = 8;
  // The old slots behind the walk are read no more: every so many their
  // pages go back, so the two arrays are never both whole in memory.
  constexpr uint32_t kForgetEvery = 64 * 1024;
  const size_t slotsAt = reinterpret_cast<const char*>(old) - static_cast<const char*>(oldMemory);
  for (uint32_t i = 0; i < oldCapacity; ++i) {
    if (i % kForgetEvery == 0 && i > 0)
      arena().forget(oldMemory, slotArrayBytes(oldLog2),
                     slotsAt + size_t{i - kForgetEvery} * before.slotBytes,
                     slotsAt + size_t{i} * before.slotBytes);
    if (i + kEntryAhead < oldCapacity && before.slotAt(i + kEntryAhead) != 0)
      __builtin_prefetch(d.keyWordOf((before.slotAt(i + kEntryAhead) & oldMask) - 1));
    if (i + kKeyAhead < oldCapacity && before.slotAt(i + kKeyAhead) != 0)
      __builtin_prefetch(d.entry((before.slotAt(i + kKeyAhead) & oldMask) - 1).key().data());
    const uint32_t v = before.slotAt(i);
    if (v == 0) continue;
    const uint32_t number = (v & oldMask) - 1;
    const uint32_t hash = murmur3(d.entry(number).key());
    const uint32_t slot = occ.firstFree(hash & mask);
    d.setSlot(slot, slotWord(hash, oldLog2 + 1, number) & d.wordMask);
    occ.set(slot);
  }
  arena().release(oldMemory, slotArrayBytes(oldLog2));
}

void StringTable::buildIndex() {
  Dense& d = *denseState();
  auto* x = static_cast<KeyIndex*>(arena().allocate(sizeof(KeyIndex)));
  x->secret = randomHashKey();
  x->used = 0;
  x->log2 = d.capacityLog2;  // at most two thirds full now; it doubles at half
  while ((uint64_t{1} << x->log2) < 2 * uint64_t{d.count} + 2)
    ++x->log2;
  const size_t cells = size_t{1} << x->log2;
  x->cells = static_cast<uint64_t*>(arena().allocate(cells * sizeof(uint64_t)));
  memset(x->cells, 0, cells * sizeof(uint64_t));
  for (uint32_t i = 0; i < d.count; ++i)
    x->place(uint64_t{x->hashOf(d.entry(i).key())} << 32 | (i + 1));
  x->used = d.count;
  d.index = x;
}

inline void StringTable::insertDense(uint32_t hash, uint32_t keyed, Entry entry) {
  Dense& d = *denseState();
  const uint64_t count = d.count;
  const uint64_t capacity = uint64_t{1} << d.capacityLog2;
  if (2 * capacity < 3 * count || capacity - count <= 3) grow();
  const uint32_t number = d.count;
  const unsigned segment = Dense::segmentOf(number);
  if (number == 8 * ((uint32_t{1} << segment) - 1))
    d.keys[segment] =
        static_cast<uint64_t*>(arena().allocate(Dense::segmentSize(segment) * sizeof(uint64_t)));
  d.setEntry(arena(), number, entry);
  const Occupancy occ{d};
  const uint32_t slot = occ.firstFree(hash & ((uint32_t{1} << d.capacityLog2) - 1));
  d.setSlot(slot, slotWord(hash, d.capacityLog2, number) & d.wordMask);
  occ.set(slot);
  ++d.count;
  if (KeyIndex* x = d.index) {
    if (2 * (uint64_t{x->used} + 1) > (uint64_t{1} << x->log2)) {
      // Twice the cells, each placed again by the hash bits it keeps.
      const uint64_t* old = x->cells;
      const size_t oldCells = size_t{1} << x->log2;
      ++x->log2;
      x->cells = static_cast<uint64_t*>(arena().allocate(2 * oldCells * sizeof(uint64_t)));
      memset(x->cells, 0, 2 * oldCells * sizeof(uint64_t));
      for (size_t i = 0; i < oldCells; ++i)
        if (old[i] != 0) x->place(old[i]);
      arena().release(const_cast<uint64_t*>(old), oldCells * sizeof(uint64_t));
    }
    x->place(uint64_t{keyed} << 32 | (number + 1));
    ++x->used;
  }
}

template <bool Copy>
inline void StringTable::putText(std::string_view key, std::string_view value) {
  const uint32_t hash = murmur3(key);
  auto entryFor = [&] { return Copy ? copiedEntry(key, value) : viewEntry(key, value); };
  // A replaced value comes with the key it was put with (an equal text), so
  // that the two stay side by side; the slot stays.
  auto replace = [&](Entry& e) {
    const uint32_t slot = e.slot();
    e = entryFor();
    e.keyWord = packed::withField(e.keyWord, Entry::kSlotAt, Entry::kSlotWidth, slot);
  };
  auto replaceDense = [&](uint32_t number) {
    Dense& d = *denseState();
    Entry e = d.entry(number);
    replace(e);
    d.setEntry(arena(), number, e);
  };
  if (!dense()) {
    Probe p = lookupSparse(key, hash);
    if (p.found) {
      Entry e = sparseEntry(p.position);
      replace(e);
      if (e.valueWord != 0 && !valued()) reshapeSparse(room(), true);
      setSparseEntry(p.position, e);
      return;
    }
    const Entry e = entryFor();
    if (sparseCount() < kSparseLimit) return insertSparse(p, e);
    becomeDense();
    return insertDense(hash, 0, e);
  }
  Dense& d = *denseState();
  if (d.index) {
    const uint32_t keyed = d.index->hashOf(key);
    Probe p = lookupIndexed(key, keyed);
    if (p.found) return replaceDense(p.position);
    return insertDense(hash, keyed, entryFor());
  }
  Probe p = lookupDense(key, hash);
  d.probeSteps += p.steps;
  if (p.found) {
    replaceDense(p.position);
  } else {
    insertDense(hash, 0, entryFor());
  }
  // Replacements count too: a key deep in a long run may be put again and again.
  if (d.probeSteps > probeBudget(d.count)) buildIndex();
}

void StringTable::put(std::string_view key, std::string_view value) {
  putText<true>(key, value);
}

void StringTable::putView(std::string_view key, std::string_view value) {
  putText<false>(key, value);
}

}  // namespace scrap
