// The scripted byte stream: reads cut where asked, writes kept.
#include "fakes/fake_stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace scrap::test {

// A null record is replaced here, so write, close and the destructor can use record_ without a
// check.
FakeStream::FakeStream(std::string bytes, std::vector<size_t> cuts, Ending ending,
                       std::shared_ptr<Record> record)
    : bytes_(std::move(bytes)),
      cuts_(std::move(cuts)),
      ending_(ending),
      record_(record ? std::move(record) : std::make_shared<Record>()) {}

// Length 3 gives cuts 1 and 2; the end of the bytes bounds the last read.
std::vector<size_t> FakeStream::everyByte(size_t length) {
  std::vector<size_t> cuts;
  for (size_t at = 1; at < length; ++at)
    cuts.push_back(at);
  return cuts;
}

int64_t FakeStream::readSome(char* dst, int64_t size) {
  ++reads_;
  largestAsk_ = std::max(largestAsk_, size);
  // pos_ stays at the end, so every later read meets the same ending.
  if (pos_ == bytes_.size()) {
    if (ending_ == Ending::close) return 0;
    errno = ECONNRESET;
    return -1;
  }
  // The search is for a cut strictly past pos_, since a cut at pos_ would give a zero-byte read,
  // which means end of stream. With 10 bytes, cuts 3 and 7 and pos_ 3, a large read takes 4 bytes.
  auto cut = std::upper_bound(cuts_.begin(), cuts_.end(), pos_);
  size_t end = cut == cuts_.end() ? bytes_.size() : *cut;
  size_t count = std::min(end - pos_, static_cast<size_t>(size));
  std::memcpy(dst, bytes_.data() + pos_, count);
  pos_ += count;
  return static_cast<int64_t>(count);
}

// Takes the whole buffer, so no caller sees a short write.
int64_t FakeStream::write(const char* src, int64_t size) {
  record_->written.append(src, static_cast<size_t>(size));
  return size;
}

Socket fakeSocket(std::unique_ptr<FakeStream> stream) {
  return std::make_unique<SocketObj>(std::move(stream));
}

}  // namespace scrap::test
