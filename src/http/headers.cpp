// Open addressing with linear probing: a name lives at the first empty slot
// from its home slot (hash code AND slot count - 1) on, so a lookup stops at
// the first empty slot. Deletion shifts later entries of the same run back
// instead of leaving markers, which keeps that rule true.
#include "http/headers.hpp"

#include "runtime/ascii.hpp"
#include "runtime/frames.hpp"
#include "runtime/murmur3.hpp"

namespace scrap {
namespace {

constexpr size_t kInitialSlots = 64;  // room for 32 entries: next power of two >= 32 * 3 / 2 + 4

// Whether `home` lies cyclically in (gap, pos]: an entry at pos with that home
// slot would become unreachable if moved into the gap.
bool homeAfterGap(size_t home, size_t gap, size_t pos) {
  return gap <= pos ? gap < home && home <= pos : gap < home || home <= pos;
}

}  // namespace

std::string_view toString(HttpMethod method) {
  // In the order of HttpMethod.
  static constexpr std::string_view kNames[] = {"HEAD",  "GET",     "POST",    "PUT",  "DELETE",
                                                "TRACE", "OPTIONS", "CONNECT", "PATCH"};
  auto index = static_cast<size_t>(method);
  return index < std::size(kNames) ? kNames[index] : "";
}

const std::string& toString(const HttpHeaderValues& values) {
  if (values.empty()) raiseIndexDefect(0, 0);
  return values[0];
}

std::string toTitleCase(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    c = upper ? asciiUpper(c) : asciiLower(c);
    upper = c == '-';
  }
  return out;
}

uint32_t headerHash(std::string_view key) {
  uint32_t h = murmur3(key);
  return h == 0 ? 314159265u : h;
}

HttpHeaders newHttpHeaders(bool titleCase) {
  return HttpHeaders(titleCase);
}

HttpHeaders::HttpHeaders() : HttpHeaders(false) {}

HttpHeaders::HttpHeaders(bool titleCase) : table_(std::make_shared<Table>()) {
  table_->slots.resize(kInitialSlots);
  table_->isTitleCase = titleCase;
}

std::string HttpHeaders::toCaseInsensitive(std::string_view name) const {
  if (table_->isTitleCase) return toTitleCase(name);
  return toLowerAscii(name);
}

size_t HttpHeaders::find(std::string_view key, uint32_t hcode) const {
  const std::vector<Slot>& slots = table_->slots;
  size_t mask = slots.size() - 1;
  size_t i = hcode & mask;
  while (slots[i].hcode != 0 && !(slots[i].hcode == hcode && slots[i].key == key))
    i = (i + 1) & mask;
  return i;
}

HttpHeaders::Slot& HttpHeaders::insertNew(std::string key, uint32_t hcode) {
  Table& t = *table_;
  size_t size = t.slots.size();
  if (size * 2 < t.count * 3 || size - t.count < 4) {
    std::vector<Slot> old = std::move(t.slots);
    t.slots = std::vector<Slot>(size * 2);
    size_t mask = t.slots.size() - 1;
    for (Slot& entry : old) {
      if (entry.hcode == 0) continue;
      size_t i = entry.hcode & mask;
      while (t.slots[i].hcode != 0)
        i = (i + 1) & mask;
      t.slots[i] = std::move(entry);
    }
  }
  Slot& slot = t.slots[find(key, hcode)];
  slot.hcode = hcode;
  slot.key = std::move(key);
  ++t.count;
  return slot;
}

bool HttpHeaders::hasKey(std::string_view name) const {
  std::string key = toCaseInsensitive(name);
  return table_->slots[find(key, headerHash(key))].hcode != 0;
}

HttpHeaderValues HttpHeaders::operator[](std::string_view name) const {
  // An operator takes no call-site argument: the caller's frame keeps the line it has.
  SCRAP_FRAME("[]", CallSite(frames::top ? frames::top->line : 0));
  std::string key = toCaseInsensitive(name);
  const Slot& slot = table_->slots[find(key, headerHash(key))];
  if (slot.hcode == 0) raise(KeyError("key not found: " + key));
  return slot.values;
}

HttpHeaderValues HttpHeaders::getOrDefault(std::string_view name) const {
  std::string key = toCaseInsensitive(name);
  const Slot& slot = table_->slots[find(key, headerHash(key))];
  if (slot.hcode == 0) return {""};
  return slot.values;
}

void HttpHeaders::set(std::string_view name, std::string_view value) {
  set(name, HttpHeaderValues{std::string(value)});
}

void HttpHeaders::set(std::string_view name, HttpHeaderValues values) {
  if (values.empty()) {
    del(name);
    return;
  }
  std::string key = toCaseInsensitive(name);
  uint32_t hcode = headerHash(key);
  Slot& slot = table_->slots[find(key, hcode)];
  (slot.hcode != 0 ? slot : insertNew(std::move(key), hcode)).values = std::move(values);
}

void HttpHeaders::add(std::string_view name, std::string_view value) {
  std::string key = toCaseInsensitive(name);
  uint32_t hcode = headerHash(key);
  Slot& slot = table_->slots[find(key, hcode)];
  (slot.hcode != 0 ? slot : insertNew(std::move(key), hcode)).values.emplace_back(value);
}

void HttpHeaders::del(std::string_view name) {
  std::string key = toCaseInsensitive(name);
  std::vector<Slot>& slots = table_->slots;
  size_t gap = find(key, headerHash(key));
  if (slots[gap].hcode == 0) return;
  slots[gap] = Slot{};
  --table_->count;
  size_t mask = slots.size() - 1;
  for (size_t pos = (gap + 1) & mask; slots[pos].hcode != 0; pos = (pos + 1) & mask) {
    if (homeAfterGap(slots[pos].hcode & mask, gap, pos)) continue;
    slots[gap] = std::move(slots[pos]);
    slots[pos] = Slot{};
    gap = pos;
  }
}

void HttpHeaders::copyFrom(const HttpHeaders& other) {
  if (other.table_ == table_) return;
  table_->slots = other.table_->slots;
  table_->count = other.table_->count;
}

HttpHeaders::Iterator& HttpHeaders::Iterator::operator++() {
  if (++value_ < (*slots_)[slot_].values.size()) return *this;
  value_ = 0;
  ++slot_;
  skipEmpty();
  return *this;
}

void HttpHeaders::Iterator::skipEmpty() {
  while (slot_ < slots_->size() && (*slots_)[slot_].hcode == 0)
    ++slot_;
}

}  // namespace scrap
