// A TLS library call on a blocking descriptor that must end by a point in
// time: the call runs with the descriptor made non-blocking, and whenever the
// library wants more from the connection (or room to write), the descriptor
// is waited for until that time. Used for the bounded handshake and for
// reads under a time limit, which could otherwise block inside a TLS record
// that the peer never completes.
#pragma once

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <string>

#include "net/tls/openssl.hpp"
#include "net/wait_limit.hpp"
#include "runtime/errors.hpp"

namespace scrap {

// Makes the descriptor non-blocking for as long as the object lives; errno
// survives the restoring.
class NonBlocking {
 public:
  explicit NonBlocking(int fd) : fd_(fd), flags_(fcntl(fd, F_GETFL)) {
    if (flags_ < 0 || fcntl(fd, F_SETFL, flags_ | O_NONBLOCK) < 0) raiseOSError(errno);
  }
  ~NonBlocking() {
    int code = errno;
    fcntl(fd_, F_SETFL, flags_);
    errno = code;
  }
  NonBlocking(const NonBlocking&) = delete;
  NonBlocking& operator=(const NonBlocking&) = delete;

 private:
  int fd_;
  int flags_;
};

// Runs `call` (an SSL_connect or SSL_read on `handle`, error queue and errno
// cleared first) until it answers anything but "wants to read" or "wants to
// write", and returns that answer; TimeoutError with the message of `limit`
// and `operation` (expiredMessage) once `end` has passed while waiting. The
// descriptor is blocking again afterwards.
template <typename Call>
int tlsCallBefore(SSL* handle, int fd, std::chrono::steady_clock::time_point end, const WaitLimit& limit,
                  const char* operation, Call call) {
  using Clock = std::chrono::steady_clock;
  NonBlocking nonBlocking(fd);
  for (;;) {
    openssl.ERR_clear_error();
    errno = 0;
    int result = call();
    if (result > 0) return result;
    int error = openssl.SSL_get_error(handle, result);
    // Every other answer is the call's own, for the caller's failure rules.
    if (error != kSslErrorWantRead && error != kSslErrorWantWrite) return result;
    short events = error == kSslErrorWantRead ? POLLIN : POLLOUT;
    for (;;) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) raise(TimeoutError(expiredMessage(limit, operation)));
      pollfd p{fd, events, 0};
      int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
      if (ready < 0 && errno != EINTR) raiseOSError(errno);
      if (ready > 0) break;
    }
  }
}

}  // namespace scrap
