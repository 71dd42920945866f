// The in-memory byte stream a response body is read into: bytes are appended
// at its end, the read position is set back to the start, and everything from
// the position to the end is read in one piece.
//
// Readers write in place: `appendSpace` and `appendRoom` hand out room at the
// end, `commit` says how much of it was filled, so a socket read lands in the
// stream with no copy in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/bytes.hpp"

namespace scrap {

class BodyStream {
 public:
  // A Content-Length or chunk size is believed for at most this many bytes
  // beyond what has arrived when room is reserved for it, so a peer that
  // announces more than it sends cannot make the reader reserve gigabytes.
  static constexpr size_t kMaxReserveAhead = size_t{128} << 20;

  void append(std::string_view bytes);

  // Room for `count` bytes at the end, valid until the next call on the
  // stream. `expected` is how many bytes the reader still expects to append in
  // all (count included): the buffer grows once for them, up to the bound
  // above, and geometrically otherwise.
  char* appendSpace(size_t count, int64_t expected = 0);
  // Room at the end for at least `least` bytes, grown as by appendSpace when
  // there is less, and as much more of the free room as there is, up to
  // `most`: a reader fills as much of the buffer as one read brings.
  std::span<char> appendRoom(size_t least, size_t most, int64_t expected = 0);
  // The first `written` bytes of the room from `appendSpace` become part of
  // the stream; the rest is dropped. Until then the room is not part of it.
  void commit(size_t written);

  void rewind() { pos_ = 0; }
  // Everything from the position to the end; the position moves to the end.
  std::string readAll();
  // The same, handing the buffer over without a copy when the position is at
  // the start; the stream is empty afterwards.
  Bytes takeAll();

  // Everything in the stream, whatever the position.
  std::string_view view() const { return data_.view(); }
  size_t size() const { return data_.size(); }
  size_t capacity() const { return data_.capacity(); }

 private:
  Bytes data_;
  size_t pos_ = 0;
  size_t room_ = 0;  // the size of the room from the last appendSpace, until committed
};

}  // namespace scrap
