// The client's TLS handshake, bounded in time when a limit is given.
#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <climits>

#include "net/openssl.hpp"
#include "net/tls_stream.hpp"
#include "runtime/frames.hpp"

namespace scrap {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void raiseHandshakeTimeout(const WaitLimit& limit) {
  raise(TimeoutError(limit.expired.empty() ? std::string("Call to 'handshake' timed out.")
                                           : std::string(limit.expired)));
}

// Makes the descriptor non-blocking for as long as the object lives; errno
// survives the restoring.
class NonBlocking {
 public:
  explicit NonBlocking(int fd) : fd_(fd), flags_(fcntl(fd, F_GETFL)) {
    // A throw here skips the destructor, so flags that could not be read are not written back.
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

}  // namespace

int tlsConnect(TlsStream& stream, const WaitLimit& limit) {
  SSL* handle = stream.handle();
  SCRAP_ASSERT(handle != nullptr, "the handshake runs on an open session");
  if (limit.unlimited()) {
    openssl.ERR_clear_error();
    return openssl.SSL_connect(handle);
  }
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(limit.ms);
  // On a blocking descriptor SSL_connect could wait inside the library past the end. Non-blocking,
  // it leaves the waiting to the poll below, and the old flags come back on a return and on a
  // raise alike.
  NonBlocking nonBlocking(stream.fd());
  for (;;) {
    openssl.ERR_clear_error();
    errno = 0;
    int result = openssl.SSL_connect(handle);
    if (result == 1) return result;
    int error = openssl.SSL_get_error(handle, result);
    // Every other answer is the handshake's own failure, for socketError.
    if (error != kSslErrorWantRead && error != kSslErrorWantWrite) return result;
    short events = error == kSslErrorWantRead ? POLLIN : POLLOUT;
    for (;;) {
      // Rounding up keeps 0.3 ms as a wait of 1 ms, where truncating would give 0 and time out
      // early. A limit of 0 still gets one SSL_connect and times out here if that has to wait.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) raiseHandshakeTimeout(limit);
      pollfd p{stream.fd(), events, 0};
      // A wait beyond INT_MAX milliseconds is cut to fit poll's int. When the cut or a signal ends
      // the poll early, the time left is worked out again, so the limit does not stretch.
      int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
      if (ready < 0 && errno != EINTR) raiseOSError(errno);
      if (ready > 0) break;
    }
  }
}

}  // namespace scrap
