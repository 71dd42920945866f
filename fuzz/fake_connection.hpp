// A connection whose peer has sent exactly the given bytes and closed: a
// socket record over the fake byte stream the unit tests use
// (tests/fakes/fake_stream.hpp), whose reads end where the fuzzer's input
// says, so the reader under test meets every way the bytes can arrive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_stream.hpp"
#include "http/progress.hpp"
#include "net/socket.hpp"

namespace scrap::fuzz {

inline constexpr size_t kMaxFakeInput = 64 * 1024;

// The cuts that `control` asks for in `length` bytes: each of its bytes is
// the distance to the next cut (0 counts as 1), until the bytes run out.
inline std::vector<size_t> cutsFrom(std::string_view control, size_t length) {
  std::vector<size_t> cuts;
  size_t at = 0;
  for (unsigned char step : control) {
    at += step == 0 ? 1 : step;
    if (at >= length) break;
    cuts.push_back(at);
  }
  return cuts;
}

class FakeConnection {
 public:
  explicit FakeConnection(std::string_view bytes, std::vector<size_t> cuts = {},
                          test::FakeStream::Ending ending = test::FakeStream::Ending::close)
      : stream(new test::FakeStream(std::string(bytes), std::move(cuts), ending)),
        socket(test::fakeSocket(std::unique_ptr<test::FakeStream>(stream))) {}
  FakeConnection(const FakeConnection&) = delete;
  FakeConnection& operator=(const FakeConnection&) = delete;

  // The bytes still on the connection: those the socket holds in its
  // buffer, then those no read has taken.
  std::string unread() const {
    return std::string(socket->buffer + socket->readPos,
                       static_cast<size_t>(socket->fillLen - socket->readPos)) +
           std::string(stream->unread());
  }

  test::FakeStream* stream;  // owned by the socket
  Socket socket;             // reads the bytes, then the end of the stream
  Progress progress;         // of the body read off it
};

}  // namespace scrap::fuzz
