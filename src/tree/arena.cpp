#include "tree/arena.hpp"

#include <sys/mman.h>

namespace scrap {
namespace {

// A 2 MiB-aligned region of `size` bytes (a multiple of the alignment) from
// mmap, or null. A fresh mapping is usually aligned already; otherwise twice
// the size is mapped and the unaligned ends are cut off.
void* mapAligned(size_t size, size_t alignment) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if ((reinterpret_cast<uintptr_t>(p) & (alignment - 1)) == 0) return p;
  munmap(p, size);
  p = mmap(nullptr, size + alignment, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<uintptr_t>(p);
  uintptr_t aligned = (start + alignment - 1) & ~(alignment - 1);
  if (aligned > start) munmap(p, aligned - start);
  if (uintptr_t tail = start + alignment - aligned; tail > 0)
    munmap(reinterpret_cast<void*>(aligned + size), tail);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

Arena::~Arena() {
  while (large_) {
    Large* prev = large_->prev;
    ::operator delete(large_);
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
  const bool huge = blocks_ != nullptr || expected_ >= kHugeFirstBlock;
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
  auto* header = reinterpret_cast<BlockHeader*>(block);
  *header = {this, blocks_, mapped, start};
  blocks_ = header;
  reserved_ += kBlockSize;
  low_ = block + ((sizeof(BlockHeader) + kAlign - 1) & ~(kAlign - 1));
  high_ = block + kBlockSize;
}

char* Arena::large(size_t size) {
  // Allocation failure ends the run through the program's new-handler.
  auto* l = static_cast<Large*>(::operator new(sizeof(Large) + size));
  l->prev = large_;
  l->size = size;
  large_ = l;
  reserved_ += sizeof(Large) + size;
  return reinterpret_cast<char*>(l + 1);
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
