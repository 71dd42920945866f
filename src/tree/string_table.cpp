#include "tree/string_table.hpp"

#include <cstring>
#include <string>

#include "runtime/errors.hpp"
#include "runtime/murmur3.hpp"

namespace scrap {

static_assert(sizeof(void*) != 8 || sizeof(StringTable) == 16);

namespace {

[[noreturn, gnu::cold, gnu::noinline]] void raiseTooLong(size_t n) {
  raise(
      RangeDefect("value out of range: " + std::to_string(n) + " notin 0 .. " + std::to_string(UINT32_MAX)));
}

void checkLength(size_t n) {
  if (n > UINT32_MAX) [[unlikely]]
    raiseTooLong(n);
}

// The stored key must never be a null pointer: a key word of 0 marks a free slot.
const char* keyPointer(std::string_view key) {
  return key.data() ? key.data() : "";
}

}  // namespace

inline StringTable::Probe StringTable::lookup(std::string_view key, uint32_t hash) const {
  const uint32_t mask = (uint32_t{1} << capacityLog2()) - 1;
  uint32_t slot = hash & mask;
  auto equal = [&](const Entry& e) {
    std::string_view k = e.key();
    return k.size() == key.size() && (key.empty() || memcmp(k.data(), key.data(), key.size()) == 0);
  };
  const Entry* list = entries();
  if (!dense()) {
    // The same probe sequence as over the slot array; a slot is occupied
    // exactly when some entry carries its index.
    const uint32_t count = sparseCount();
    if (count == 0) return {false, slot, 0};
    for (;;) {
      uint32_t pos = 0;
      while (pos < count && list[pos].slot() < slot)
        ++pos;
      if (pos == count || list[pos].slot() != slot) return {false, slot, pos};
      if (equal(list[pos])) return {true, slot, pos};
      slot = (slot + 1) & mask;
    }
  }
  for (;;) {
    const Entry& e = list[slot];
    if (e.free()) return {false, slot, slot};
    if (equal(e)) return {true, slot, slot};
    slot = (slot + 1) & mask;
  }
}

bool StringTable::hasKey(std::string_view key) const {
  return lookup(key, murmur3(key)).found;
}

StringTable::HashedKey::HashedKey(std::string_view key) : text(key), hash(murmur3(key)) {}

bool StringTable::hasKey(const HashedKey& key) const {
  return lookup(key.text, key.hash).found;
}

int64_t StringTable::slotOf(std::string_view key) const {
  Probe p = lookup(key, murmur3(key));
  return p.found ? p.slot : -1;
}

inline void StringTable::setValue(Entry& e, std::string_view value) {
  checkLength(value.size());
  e.valueWord = packed::text(arena(), value, Entry::kValueLengthWidth);
}

inline StringTable::Entry StringTable::packedEntry(std::string_view key, std::string_view value) {
  checkLength(key.size());
  Entry e{packed::text(arena(), {keyPointer(key), key.size()}, Entry::kKeyLengthWidth), 0};
  setValue(e, value);
  return e;
}

inline void StringTable::insert(uint32_t hash, Probe at, Entry entry) {
  if (!dense()) {
    if (sparseCount() < kSparseLimit) return insertSparse(at, entry);
    becomeDense();
  }
  const uint64_t count = denseHeader()->count;
  const uint64_t capacity = uint64_t{1} << capacityLog2();
  if (2 * capacity < 3 * count || capacity - count <= 3) grow();
  // The array may have changed since the lookup: probe for the free slot
  // again (the key is known to be absent).
  const uint32_t mask = (uint32_t{1} << capacityLog2()) - 1;
  Entry* slots = entries();
  uint32_t slot = hash & mask;
  while (!slots[slot].free())
    slot = (slot + 1) & mask;
  slots[slot] = entry;
  ++denseHeader()->count;
}

inline void StringTable::insertSparse(Probe at, Entry entry) {
  const uint32_t count = sparseCount();
  Entry* list = entries();
  if (count == room()) {
    // Grown by one in place when the list ends at the arena's latest object;
    // a new table's list starts right behind the table.
    Arena& a = arena();
    if (count == 0) list = reinterpret_cast<Entry*>(this + 1);
    void* object = count == 0 ? static_cast<void*>(this) : list;
    const size_t size = count == 0 ? sizeof(StringTable) : count * sizeof(Entry);
    uint32_t room = count + 1;
    if (!a.tryExtend(object, size, size + sizeof(Entry))) {
      room = count == 0 ? 1 : count * 2 > kSparseLimit ? kSparseLimit : count * 2;
      auto* moved = static_cast<Entry*>(a.allocate(room * sizeof(Entry)));
      if (count > 0) memcpy(moved, list, count * sizeof(Entry));
      list = moved;
    }
    arenaWord_ = packed::withField(arenaWord_, kRoomAt, kRoomWidth, room);
  }
  // At most seven entries move, usually none.
  const uint32_t pos = at.position;
  for (uint32_t i = count; i > pos; --i)
    list[i] = list[i - 1];
  entry.keyWord = packed::withField(entry.keyWord, Entry::kSlotAt, Entry::kSlotWidth, at.slot);
  list[pos] = entry;
  entriesWord_ = packed::withField(packed::withPointer(0, list), 0, kSparseCountWidth, count + 1);
}

void StringTable::put(std::string_view key, std::string_view value) {
  const uint32_t hash = murmur3(key);
  Probe p = lookup(key, hash);
  if (p.found) {
    setValue(entries()[p.position], arena().copy(value));
    return;
  }
  insert(hash, p, packedEntry(arena().copy(key), arena().copy(value)));
}

void StringTable::putView(std::string_view key, std::string_view value) {
  const uint32_t hash = murmur3(key);
  Probe p = lookup(key, hash);
  if (p.found) {
    setValue(entries()[p.position], value);
    return;
  }
  insert(hash, p, packedEntry(key, value));
}

StringTable::Entry* StringTable::newSlotArray(uint32_t log2, uint64_t count) {
  const size_t capacity = size_t{1} << log2;
  auto* header = static_cast<DenseHeader*>(arena().allocate(sizeof(DenseHeader) + capacity * sizeof(Entry)));
  header->count = count;
  header->capacityLog2 = log2;
  auto* slots = reinterpret_cast<Entry*>(header + 1);
  memset(slots, 0, capacity * sizeof(Entry));
  return slots;
}

void StringTable::becomeDense() {
  const uint32_t count = sparseCount();
  const Entry* list = entries();
  Entry* slots = newSlotArray(kInitialCapacityLog2, count);
  for (uint32_t i = 0; i < count; ++i) {
    Entry e = list[i];
    slots[e.slot()] = e;
  }
  entriesWord_ = packed::withPointer(0, slots);
  arenaWord_ = packed::withField(arenaWord_, kDenseAt, 1, 1);
}

void StringTable::grow() {
  const uint32_t oldLog2 = capacityLog2();
  // Slot indices are 32-bit; an array of 2^31 slots would need 32 GiB.
  SCRAP_ASSERT(oldLog2 < 31, "attribute table too large");
  const Entry* old = entries();
  const uint32_t oldCapacity = uint32_t{1} << oldLog2;
  Entry* slots = newSlotArray(oldLog2 + 1, denseHeader()->count);
  const uint32_t mask = 2 * oldCapacity - 1;
  for (uint32_t i = 0; i < oldCapacity; ++i) {
    const Entry& e = old[i];
    if (e.free()) continue;
    uint32_t slot = murmur3(e.key()) & mask;
    while (!slots[slot].free())
      slot = (slot + 1) & mask;
    slots[slot] = e;
  }
  entriesWord_ = packed::withPointer(0, slots);
}

}  // namespace scrap
