// A connection whose peer has sent exactly the given bytes and closed:
// the bytes go into one end of a socket pair, whose writing side is then shut,
// so the reader sees them and then the end of the stream. Deterministic and
// without threads, for inputs that fit the pair's buffer (libFuzzer's inputs
// stay far below it).
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "http/progress.hpp"
#include "net/socket.hpp"

namespace scrap::fuzz {

inline constexpr size_t kMaxFakeInput = 64 * 1024;

class FakeConnection {
 public:
  explicit FakeConnection(std::string_view bytes) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    int size = 1 << 20;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    for (size_t written = 0; written < bytes.size();) {
      ssize_t n = ::write(fds[1], bytes.data() + written, bytes.size() - written);
      if (n <= 0) std::abort();
      written += static_cast<size_t>(n);
    }
    ::close(fds[1]);
    socket = newSocket(fds[0], AddressFamily::local, SockType::stream, Protocol::tcp);
  }
  FakeConnection(const FakeConnection&) = delete;
  FakeConnection& operator=(const FakeConnection&) = delete;

  Socket socket;      // closed with the connection
  Progress progress;  // of the body read off it
};

}  // namespace scrap::fuzz
