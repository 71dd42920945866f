#include "tree/string_table.hpp"

#include <cstring>
#include <string>

#include "runtime/errors.hpp"
#include "runtime/murmur3.hpp"

namespace scrap {

static_assert(sizeof(void*) != 8 || sizeof(StringTable) == 32);

namespace {

uint32_t checkedLength(size_t n) {
  if (n > UINT32_MAX)
    raise(RangeDefect("value out of range: " + std::to_string(n) + " notin 0 .. " +
                      std::to_string(UINT32_MAX)));
  return static_cast<uint32_t>(n);
}

// The stored key must never be a null pointer, which marks a free slot.
const char* keyPointer(std::string_view key) {
  return key.data() ? key.data() : "";
}

}  // namespace

StringTable::Probe StringTable::lookup(std::string_view key, uint32_t hash) const {
  const uint32_t mask = (uint32_t{1} << capacityLog2_) - 1;
  uint32_t slot = hash & mask;
  auto equal = [&](const Entry& e) {
    return e.keyLen == key.size() && (key.empty() || memcmp(e.key, key.data(), key.size()) == 0);
  };
  if (!dense_) {
    // The same probe sequence as over the slot array; a slot is occupied
    // exactly when some entry carries its index.
    for (;;) {
      uint32_t pos = 0;
      while (pos < count_ && sparseSlot_[pos] < slot)
        ++pos;
      if (pos == count_ || sparseSlot_[pos] != slot) return {false, slot, pos};
      if (equal(entries_[pos])) return {true, slot, pos};
      slot = (slot + 1) & mask;
    }
  }
  for (;;) {
    const Entry& e = entries_[slot];
    if (!e.key) return {false, slot, slot};
    if (equal(e)) return {true, slot, slot};
    slot = (slot + 1) & mask;
  }
}

bool StringTable::hasKey(std::string_view key) const {
  return lookup(key, murmur3(key)).found;
}

int64_t StringTable::slotOf(std::string_view key) const {
  Probe p = lookup(key, murmur3(key));
  return p.found ? p.slot : -1;
}

void StringTable::put(std::string_view key, std::string_view value) {
  const uint32_t hash = murmur3(key);
  Probe p = lookup(key, hash);
  if (p.found) {
    Entry& e = entries_[p.position];
    e.valueLen = checkedLength(value.size());
    e.value = arena_->copy(value).data();
    return;
  }
  Entry e{nullptr, nullptr, checkedLength(key.size()), checkedLength(value.size())};
  e.key = arena_->copy(key).data();
  e.value = arena_->copy(value).data();
  insert(hash, p, e);
}

void StringTable::putView(std::string_view key, std::string_view value) {
  const uint32_t hash = murmur3(key);
  Probe p = lookup(key, hash);
  if (p.found) {
    Entry& e = entries_[p.position];
    e.valueLen = checkedLength(value.size());
    e.value = value.data();
    return;
  }
  insert(hash, p,
         Entry{keyPointer(key), value.data(), checkedLength(key.size()), checkedLength(value.size())});
}

void StringTable::insert(uint32_t hash, Probe at, Entry entry) {
  const uint64_t capacity = uint64_t{1} << capacityLog2_;
  if (!dense_ && count_ == kSparseLimit) becomeDense();
  if (2 * capacity < 3 * uint64_t{count_} || capacity - count_ <= 3) grow();
  if (dense_) {
    // The array may have changed since the lookup: probe for the free slot
    // again (the key is known to be absent).
    const uint32_t mask = (uint32_t{1} << capacityLog2_) - 1;
    uint32_t slot = hash & mask;
    while (entries_[slot].key)
      slot = (slot + 1) & mask;
    entries_[slot] = entry;
    ++count_;
    return;
  }
  if (count_ == sparseRoom_) {
    uint8_t room = sparseRoom_ == 0 ? 1 : static_cast<uint8_t>(sparseRoom_ * 2);
    if (room > kSparseLimit) room = kSparseLimit;
    if (sparseRoom_ == 0 || !arena_->tryExtend(entries_, sparseRoom_ * sizeof(Entry), room * sizeof(Entry))) {
      auto* moved = static_cast<Entry*>(arena_->allocate(room * sizeof(Entry)));
      if (count_ > 0) memcpy(moved, entries_, count_ * sizeof(Entry));
      entries_ = moved;
    }
    sparseRoom_ = room;
  }
  const uint32_t pos = at.position;
  memmove(entries_ + pos + 1, entries_ + pos, (count_ - pos) * sizeof(Entry));
  memmove(sparseSlot_ + pos + 1, sparseSlot_ + pos, count_ - pos);
  entries_[pos] = entry;
  sparseSlot_[pos] = static_cast<uint8_t>(at.slot);
  ++count_;
}

void StringTable::becomeDense() {
  const uint32_t capacity = uint32_t{1} << capacityLog2_;
  auto* slots = static_cast<Entry*>(arena_->allocate(capacity * sizeof(Entry)));
  memset(slots, 0, capacity * sizeof(Entry));
  for (uint32_t i = 0; i < count_; ++i)
    slots[sparseSlot_[i]] = entries_[i];
  entries_ = slots;
  dense_ = true;
}

void StringTable::grow() {
  if (!dense_) becomeDense();
  // Slot indices are 32-bit; an array of 2^31 slots would need 48 GiB.
  SCRAP_ASSERT(capacityLog2_ < 31, "attribute table too large");
  const uint32_t oldCapacity = uint32_t{1} << capacityLog2_;
  const uint32_t capacity = oldCapacity * 2;
  const uint32_t mask = capacity - 1;
  auto* slots = static_cast<Entry*>(arena_->allocate(capacity * sizeof(Entry)));
  memset(slots, 0, capacity * sizeof(Entry));
  for (uint32_t i = 0; i < oldCapacity; ++i) {
    const Entry& e = entries_[i];
    if (!e.key) continue;
    uint32_t slot = murmur3({e.key, e.keyLen}) & mask;
    while (slots[slot].key)
      slot = (slot + 1) & mask;
    slots[slot] = e;
  }
  entries_ = slots;
  ++capacityLog2_;
}

}  // namespace scrap
