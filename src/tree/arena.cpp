#include "tree/arena.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/errors.hpp"
#include "runtime/mapping.hpp"

namespace scrap {

Arena::~Arena() {
  while (large_) {
    Large* prev = large_->prev;
    std::free(large_);
    large_ = prev;
  }
  while (blocks_) {
    BlockHeader* prev = blocks_->prev;
    if (blocks_->mapped) {
      munmap(blocks_, kBlockSize);
    } else {
      ::operator delete(blocks_->start);
    }
    blocks_ = prev;
  }
}

void Arena::newBlock() {
  // A huge page is worth its 2 MiB only where the tree is expected to fill it.
  const bool huge = reserved_ + kBlockSize <= expected_;
  void* start = mapAligned(kBlockSize, kBlockSize);
  const bool mapped = start != nullptr;
  char* block;
  if (mapped) {
    // Only advice: without huge pages the block is ordinary memory.
    if (huge) madvise(start, kBlockSize, MADV_HUGEPAGE);
    block = static_cast<char*>(start);
  } else {
    // Without mmap, operator new supplies the memory (and reports its
    // exhaustion the program's way); the block is aligned inside it.
    start = ::operator new(2 * kBlockSize);
    block =
        reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + kBlockSize - 1) & ~(kBlockSize - 1));
  }
  // `of` finds the header by rounding an address down to the block size.
  SCRAP_ASSERT((reinterpret_cast<uintptr_t>(block) & (kBlockSize - 1)) == 0,
               "an arena block off its alignment");
  auto* header = reinterpret_cast<BlockHeader*>(block);
  *header = {this, owner_, blocks_, mapped, start};
  blocks_ = header;
  reserved_ += kBlockSize;
  low_ = block + ((sizeof(BlockHeader) + kAlign - 1) & ~(kAlign - 1));
  high_ = block + kBlockSize;
}

void Arena::setOwner(void* owner) {
  owner_ = owner;
  for (BlockHeader* b = blocks_; b; b = b->prev)
    b->owner = owner;
}

bool Arena::holds(const void* p) const {
  auto at = reinterpret_cast<uintptr_t>(p);
  for (const BlockHeader* b = blocks_; b; b = b->prev)
    if (at - reinterpret_cast<uintptr_t>(b) < kBlockSize) return true;
  for (const Large* l = large_; l; l = l->prev)
    if (at - reinterpret_cast<uintptr_t>(l + 1) < l->size) return true;
  return false;
}

void Arena::releaseFreeRoom() {
  if (!blocks_ || !blocks_->mapped) return;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  auto from = roundUp(reinterpret_cast<uintptr_t>(low_), page);
  auto to = reinterpret_cast<uintptr_t>(high_) & ~(page - 1);
  // Only advice: where it is refused the room stays as it was.
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

char* Arena::large(size_t size, bool zeroed) {
  // Allocation failure ends the run through the program's new-handler, as
  // operator new would; calloc leaves fresh pages from the system untouched.
  void* memory;
  while (!(memory = zeroed ? std::calloc(1, sizeof(Large) + size) : std::malloc(sizeof(Large) + size))) {
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
  auto* l = static_cast<Large*>(memory);
  l->prev = large_;
  l->next = nullptr;
  l->size = size;
  if (large_) large_->next = l;
  large_ = l;
  reserved_ += sizeof(Large) + size;
  return reinterpret_cast<char*>(l + 1);
}

void Arena::release(void* p, size_t size) {
  size = (size + kAlign - 1) & ~(kAlign - 1);
  if (size <= kLargestSmallRequest || !p) return;
  Large* l = static_cast<Large*>(p) - 1;
  if (l->next) {
    l->next->prev = l->prev;
  } else {
    large_ = l->prev;
  }
  if (l->prev) l->prev->next = l->next;
  reserved_ -= sizeof(Large) + l->size;
  used_ -= size;
  std::free(l);
}

void* Arena::allocateZeroed(size_t size) {
  size = (size + kAlign - 1) & ~(kAlign - 1);
  if (size <= kLargestSmallRequest) return memset(allocate(size), 0, size);
  used_ += size;
  return large(size, true);
}

void Arena::forget(void* p, size_t size, size_t from, size_t to) {
  // The allocator keeps its own words at the edges of an allocation.
  constexpr size_t kForgetMargin = 4096;
  if (size <= kLargestSmallRequest || to < from + 2 * kForgetMargin) return;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // The allocator keeps its own words at the edges of the allocation.
  const auto base = reinterpret_cast<uintptr_t>(p);
  const uintptr_t start = roundUp(base + from + kForgetMargin, page);
  const uintptr_t end = (base + to - kForgetMargin) & ~(page - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

char* Arena::refillObject(size_t size) {
  if (size > kLargestSmallRequest) return large(size);
  newBlock();
  char* p = low_;
  low_ += size;
  return p;
}

char* Arena::refillBytes(size_t n) {
  if (n > kLargestSmallRequest) return large(n);
  newBlock();
  high_ -= n;
  return high_;
}

}  // namespace scrap
