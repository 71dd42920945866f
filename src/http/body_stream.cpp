// One std::string holds the bytes, so the finished body is handed to its
// reader (and on to the document) without a copy. Room is reserved before a
// read writes into it; resizing then only clears the few bytes of one block.
#include "http/body_stream.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace scrap {
namespace {

// The first reservation of a stream whose length nobody announced.
constexpr size_t kInitialCapacity = 16 * 1024;

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

// A large body fills its buffer page by page, and at one fault per 4 KiB page
// the faults cost more than the reads. Asking for transparent huge pages for
// the buffer's whole 2 MiB pages makes that one fault per 2 MiB where the
// system allows it; elsewhere the advice is ignored.
void adviseHugePages(char* data, size_t size) {
  if (size < 4 * kHugePage) return;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

void BodyStream::append(std::string_view bytes) {
  std::copy(bytes.begin(), bytes.end(), appendSpace(bytes.size(), static_cast<int64_t>(bytes.size())));
}

char* BodyStream::appendSpace(size_t count, int64_t expected) {
  size_t size = data_.size();
  if (size + count > data_.capacity()) {
    // Out of room: grow at least geometrically, and at once to what is still
    // expected when that is believable.
    size_t ahead = std::max(count, static_cast<size_t>(std::max<int64_t>(expected, 0)));
    size_t wanted = size + std::min(ahead, std::max(count, kMaxReserveAhead));
    data_.reserve(std::max({wanted, 2 * data_.capacity(), kInitialCapacity}));
    adviseHugePages(data_.data(), data_.capacity());
  }
  spaceStart_ = size;
  data_.resize(size + count);
  return data_.data() + size;
}

void BodyStream::commit(size_t written) {
  data_.resize(std::min(spaceStart_ + written, data_.size()));
}

std::string BodyStream::readAll() {
  std::string rest = data_.substr(std::min(pos_, data_.size()));
  pos_ = data_.size();
  return rest;
}

std::string BodyStream::takeAll() {
  std::string rest = pos_ == 0 ? std::move(data_) : data_.substr(std::min(pos_, data_.size()));
  data_.clear();
  pos_ = 0;
  return rest;
}

}  // namespace scrap
