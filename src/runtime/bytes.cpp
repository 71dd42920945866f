// Growing and releasing a page's bytes.
#include "runtime/bytes.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace scrap {

Bytes::Bytes(Bytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

Bytes& Bytes::operator=(Bytes&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

void Bytes::release() {
  if (mapped_ != 0) {
    munmap(data_, mapped_);
  } else {
    ::operator delete(data_);
  }
  data_ = nullptr;
  size_ = capacity_ = mapped_ = 0;
}

void Bytes::reserve(size_t n) {
  if (n <= capacity_) return;
  if (n <= mapped_) {  // the mapping's last page has the room
    capacity_ = n;
    return;
  }
  if (n >= kMappedFrom) {
    // A first mapping is usually the exact size of a body with a length, and
    // is mapped to the page: the kernel puts huge pages only where a whole
    // one fits, so the body's end takes ordinary pages rather than most of a
    // huge page it would not use. A mapping that grows again is mapped to the
    // huge page, which keeps its huge pages whole when it moves (below).
    size_t length = roundUp(n, mapped_ != 0 ? kHugePageSize : static_cast<size_t>(sysconf(_SC_PAGESIZE)));
    void* p = nullptr;
    if (mapped_ != 0) {
      // Grows in place when the addresses after the mapping are free, else
      // moves the page tables. The kernel places a mapping whose length is a
      // multiple of 2 MiB on a 2 MiB boundary, so the huge pages move whole;
      // where it does not, they are split, and the bytes are the same.
      p = mremap(data_, mapped_, length, MREMAP_MAYMOVE);
      if (p == MAP_FAILED) p = nullptr;
    } else if ((p = mapAligned(length, kHugePageSize)) != nullptr) {
      if (size_ > 0) std::memcpy(p, data_, size_);
      ::operator delete(data_);
    }
    if (p) {
      // Only advice: without huge pages the mapping is ordinary memory.
      madvise(p, length, MADV_HUGEPAGE);
      data_ = static_cast<char*>(p);
      capacity_ = n;
      mapped_ = length;
      return;
    }
  }
  // Exhaustion ends the run through the program's new-handler.
  char* p = static_cast<char*>(::operator new(n));
  if (size_ > 0) std::memcpy(p, data_, size_);
  size_t keep = size_;
  release();
  data_ = p;
  size_ = keep;
  capacity_ = n;
}

void Bytes::append(std::string_view bytes) {
  if (bytes.empty()) return;
  if (size_ + bytes.size() > capacity_) reserve(std::max(size_ + bytes.size(), 2 * capacity_));
  std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

}  // namespace scrap
