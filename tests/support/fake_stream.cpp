/*
 * Plays back a fixed string as a stream: delivered() turns a way of delivery into cut offsets, and
 * readSome() moves a position forward through the bytes, stopping at each cut. Writes are only
 * collected and never influence what is read.
 */
#include "support/fake_stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace scrap::test {

FakeStream::FakeStream(std::string bytes, std::vector<size_t> cuts, Ending ending)
    : bytes_(std::move(bytes)), cuts_(std::move(cuts)), ending_(ending) {}

std::unique_ptr<FakeStream> FakeStream::delivered(Delivery delivery, std::string bytes, uint32_t seed,
                                                  Ending ending) {
  std::vector<size_t> cuts;
  if (delivery == Delivery::bytewise)
    for (size_t at = 1; at < bytes.size(); ++at)
      cuts.push_back(at);
  // The size is needed here, before the bytes are moved into the stream below.
  if (delivery == Delivery::randomSplits) cuts = randomCuts(bytes.size(), seed);
  return std::make_unique<FakeStream>(std::move(bytes), std::move(cuts), ending);
}

int64_t FakeStream::readSome(char* dst, int64_t size) {
  ++reads_;
  largestAsk_ = std::max(largestAsk_, size);
  if (pos_ == bytes_.size()) {
    if (ending_ == Ending::close) return 0;
    errno = ECONNRESET;
    return -1;
  }
  // Finds the first cut strictly after the position, since a cut at the position itself would give
  // a read of 0 bytes, which means end of stream. With cuts 3 and 5 and the position at 3, a read
  // gets at most 2 bytes.
  auto cut = std::upper_bound(cuts_.begin(), cuts_.end(), pos_);
  size_t end = cut == cuts_.end() ? bytes_.size() : *cut;
  size_t count = std::min(end - pos_, static_cast<size_t>(size));
  std::memcpy(dst, bytes_.data() + pos_, count);
  pos_ += count;
  return static_cast<int64_t>(count);
}

int64_t FakeStream::write(const char* src, int64_t size) {
  written_.append(src, static_cast<size_t>(size));
  return size;
}

Socket fakeSocket(std::unique_ptr<FakeStream> stream) {
  return std::make_unique<SocketObj>(std::move(stream));
}

}  // namespace scrap::test
