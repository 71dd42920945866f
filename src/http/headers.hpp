// The HTTP header table: a case-insensitive map from a field name to the list
// of its values in arrival order, shared by reference. Also the request
// methods with their texts and the status-code classes.
//
// Names are normalized before every store and lookup (lower case, or title
// case in title-case mode), so lookups ignore case. Iteration walks the slots
// of an open-addressing table with linear probing over MurmurHash3 codes, and
// that slot order is the order of the fields in a request head, so the
// table's layout rules below are part of the bytes the client sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/errors.hpp"

namespace scrap {

enum class HttpMethod : uint8_t {
  httpHead,
  httpGet,
  httpPost,
  httpPut,
  httpDelete,
  httpTrace,
  httpOptions,
  httpConnect,
  httpPatch,
};

// The text on the request line: "HEAD", "GET", ...
std::string_view toString(HttpMethod method);

// Status-code classes: 400..499 and 500..599.
inline bool is4xx(int code) {
  return code >= 400 && code <= 499;
}
inline bool is5xx(int code) {
  return code >= 500 && code <= 599;
}

using HttpHeaderValues = std::vector<std::string>;

// The first value of the list (IndexDefect when empty; the table never holds
// an empty list).
const std::string& toString(const HttpHeaderValues& values);

// ASCII title case: the first byte and every byte after a "-" upper case, all
// others lower case ("content-LENGTH" gives "Content-Length").
std::string toTitleCase(std::string_view name);

class HttpHeaders {
  struct Slot {
    uint32_t hcode = 0;  // 0 marks an empty slot
    std::string key;
    HttpHeaderValues values;
  };
  struct Table {
    std::vector<Slot> slots;
    size_t count = 0;
    bool isTitleCase = false;
  };

 public:
  // A new, empty lower-case table; the same as newHttpHeaders(false).
  HttpHeaders();

  // The name as stored: lower case, or title case in title-case mode.
  std::string toCaseInsensitive(std::string_view name) const;

  bool hasKey(std::string_view name) const;
  // A copy of the name's values; KeyError "key not found: " + normalized name when absent.
  HttpHeaderValues operator[](std::string_view name) const;
  // A copy of the name's values, or one empty string when absent.
  HttpHeaderValues getOrDefault(std::string_view name) const;
  // The name's values become exactly this one.
  void set(std::string_view name, std::string_view value);
  // The name's values become these; an empty list deletes the name.
  void set(std::string_view name, HttpHeaderValues values);
  // Appends a value to the name's list, inserting the name if absent.
  void add(std::string_view name, std::string_view value);
  // Removes the name and all its values; nothing happens when absent.
  void del(std::string_view name);
  // The number of distinct names.
  size_t len() const { return table_->count; }
  size_t slotCount() const { return table_->slots.size(); }

  // Replaces this table's contents by a slot-for-slot copy of the other's;
  // this table keeps its own title-case mode.
  void copyFrom(const HttpHeaders& other);

  // Every (name, value) pair: names in slot order, each name's values in
  // list order. The table must not change during the walk.
  class Iterator {
   public:
    using value_type = std::pair<const std::string&, const std::string&>;
    value_type operator*() const { return {(*slots_)[slot_].key, (*slots_)[slot_].values[value_]}; }
    Iterator& operator++();
    bool operator==(const Iterator& other) const { return slot_ == other.slot_ && value_ == other.value_; }

   private:
    friend class HttpHeaders;
    Iterator(const std::vector<Slot>* slots, size_t slot) : slots_(slots), slot_(slot) { skipEmpty(); }
    void skipEmpty();
    const std::vector<Slot>* slots_;
    size_t slot_;
    size_t value_ = 0;
  };
  Iterator begin() const { return Iterator(&table_->slots, 0); }
  Iterator end() const { return Iterator(&table_->slots, table_->slots.size()); }

 private:
  friend HttpHeaders newHttpHeaders(bool titleCase);
  explicit HttpHeaders(bool titleCase);
  // The slot holding the normalized name, or the empty slot where it would go.
  size_t find(std::string_view key, uint32_t hcode) const;
  // The slot of a new entry for the normalized name, growing the table first when due.
  Slot& insertNew(std::string key, uint32_t hcode);

  std::shared_ptr<Table> table_;
};

// A new empty table of 64 slots; names are normalized to title case when
// `titleCase` is set, else to lower case (the program always passes false).
HttpHeaders newHttpHeaders(bool titleCase = false);

// The table's hash code of a normalized name: MurmurHash3, with 0 (the mark
// of an empty slot) replaced by 314159265.
uint32_t headerHash(std::string_view key);

}  // namespace scrap
