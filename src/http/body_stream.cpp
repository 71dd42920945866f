// The bytes live in one Bytes buffer, so the finished body is handed to its
// reader (and on to the document) without a copy. Room is reserved before a
// read writes into it, and only what the read wrote becomes part of the
// stream: nothing is cleared first.
#include "http/body_stream.hpp"

#include <algorithm>
#include <cstdint>

namespace scrap {
namespace {

// The first reservation of a stream whose length nobody announced.
constexpr size_t kInitialCapacity = 16 * 1024;

}  // namespace

void BodyStream::append(std::string_view bytes) {
  std::copy(bytes.begin(), bytes.end(), appendSpace(bytes.size(), static_cast<int64_t>(bytes.size())));
  commit(bytes.size());
}

char* BodyStream::appendSpace(size_t count, int64_t expected) {
  size_t size = data_.size();
  if (size + count > data_.capacity()) {
    // Out of room: grow at least geometrically, and at once to what is still
    // expected when that is believable.
    size_t ahead = std::max(count, static_cast<size_t>(std::max<int64_t>(expected, 0)));
    size_t wanted = size + std::min(ahead, std::max(count, kMaxReserveAhead));
    data_.reserve(std::max({wanted, 2 * data_.capacity(), kInitialCapacity}));
  }
  room_ = count;
  return data_.data() + size;
}

std::span<char> BodyStream::appendRoom(size_t least, size_t most, int64_t expected) {
  char* at = appendSpace(least, expected);
  room_ = std::max(least, std::min(most, data_.capacity() - data_.size()));
  return {at, room_};
}

void BodyStream::commit(size_t written) {
  data_.setSize(data_.size() + std::min(written, room_));
  room_ = 0;
}

std::string BodyStream::readAll() {
  std::string_view all = data_.view();
  std::string rest(all.substr(std::min(pos_, all.size())));
  pos_ = all.size();
  return rest;
}

Bytes BodyStream::takeAll() {
  Bytes rest;
  if (pos_ == 0) {
    rest = std::move(data_);
  } else {
    rest.append(data_.view().substr(std::min(pos_, data_.size())));
    data_ = Bytes();
  }
  pos_ = 0;
  room_ = 0;
  return rest;
}

}  // namespace scrap
