#include "tree/arena.hpp"

namespace scrap {

Arena::~Arena() {
  while (blocks_) {
    Block* prev = blocks_->prev;
    ::operator delete(blocks_);
    blocks_ = prev;
  }
}

char* Arena::newBlock(size_t size) {
  // Allocation failure ends the run through the program's new-handler.
  auto* block = static_cast<Block*>(::operator new(sizeof(Block) + size));
  block->prev = blocks_;
  block->size = size;
  blocks_ = block;
  reserved_ += sizeof(Block) + size;
  return reinterpret_cast<char*>(block + 1);
}

char* Arena::refill(Cursor& cursor, size_t size) {
  // A request of more than a quarter block gets a block of its own, so the
  // cursor keeps the room left in its current block.
  if (size > nextBlockSize_ / 4) return newBlock(size);
  char* start = newBlock(nextBlockSize_);
  cursor.pos = start + size;
  cursor.end = start + nextBlockSize_;
  if (nextBlockSize_ < kLargestBlock) nextBlockSize_ *= 2;
  return start;
}

bool Arena::tryExtend(void* p, size_t oldSize, size_t newSize) {
  oldSize = (oldSize + kAlign - 1) & ~(kAlign - 1);
  newSize = (newSize + kAlign - 1) & ~(kAlign - 1);
  char* start = static_cast<char*>(p);
  if (start + oldSize != objects_.pos) return false;
  if (static_cast<size_t>(objects_.end - start) < newSize) return false;
  objects_.pos = start + newSize;
  used_ += newSize - oldSize;
  return true;
}

}  // namespace scrap
