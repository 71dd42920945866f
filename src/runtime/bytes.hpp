// An owned, growable run of bytes for a downloaded page, which is written
// once, in order, and then only read.
//
// The room it grows by is not cleared: whoever fills it writes every byte it
// keeps, so clearing would touch the memory twice. A large buffer (from
// kMappedFrom bytes) has a mapping of its own, advised onto transparent huge
// pages, which makes its first touch one fault per 2 MiB instead of one per
// 4 KiB; it grows by moving its pages (mremap), not its bytes, so growing
// neither copies nor holds the old and the new buffer at once. Smaller ones
// come from operator new and are copied when they grow. Where the system
// refuses a mapping, operator new serves the large ones too.
#pragma once

#include <cassert>
#include <cstddef>
#include <string_view>

#include "runtime/mapping.hpp"

namespace scrap {

class Bytes {
 public:
  static constexpr size_t kMappedFrom = 4 * kHugePageSize;

  Bytes() = default;
  Bytes(Bytes&& other) noexcept;
  Bytes& operator=(Bytes&& other) noexcept;
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  ~Bytes() { release(); }

  char* data() { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // What the content may grow to without a new reservation.
  size_t capacity() const { return capacity_; }
  // Never a null pointer, also when empty.
  std::string_view view() const { return {data_ ? data_ : "", size_}; }

  // Room for at least `n` bytes in all; the content is kept.
  void reserve(size_t n);
  // The first `n` bytes (n <= capacity(), checked in debug builds) become the
  // content: the ones past the former size must have been written through
  // data() first.
  void setSize(size_t n) {
    assert(n <= capacity_ && "Bytes::setSize beyond the reserved room");
    size_ = n;
  }
  void append(std::string_view bytes);

 private:
  void release();

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t mapped_ = 0;  // the length of the mapping holding the bytes; 0 when from operator new
};

}  // namespace scrap
