// The TLS side of a connection: reads and writes through the session, the
// errors of failed TLS calls, and the close notification.
#include "net/tls/stream.hpp"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <exception>

#include "net/tls/context.hpp"
#include "net/tls/wait.hpp"

namespace scrap {
namespace {

// A TLS write takes an int count; larger strings go out in several writes.
constexpr int64_t kMaxTlsWrite = int64_t{1} << 30;

// SIGPIPE is blocked around the close notification: a peer that is already
// gone turns the write into a pending SIGPIPE, which is taken here instead of
// being delivered, whatever the process does with SIGPIPE otherwise.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    if (sigemptyset(&watch_) != 0) raiseOSError(errno);
    if (sigemptyset(&before_) != 0) raiseOSError(errno);
    if (sigaddset(&watch_, SIGPIPE) != 0) raiseOSError(errno, "Couldn't add SIGPIPE to Sigset");
    int result = pthread_sigmask(SIG_BLOCK, &watch_, &before_);
    if (result != 0) raiseOSError(result, "Couldn't block SIGPIPE");
    wasBlocked_ = sigismember(&before_, SIGPIPE) == 1;
  }

  // Takes the SIGPIPE that a failed write left pending. Only one that is
  // really pending is waited for: a stale EPIPE in errno must not hang.
  void takePending() {
    if (wasBlocked_) return;
    sigset_t pending;
    if (sigpending(&pending) != 0 || sigismember(&pending, SIGPIPE) != 1) return;
    int signal = 0;
    int result = sigwait(&watch_, &signal);
    if (result != 0) raiseOSError(result, "Couldn't select SIGPIPE");
    SCRAP_ASSERT(signal == SIGPIPE, "only SIGPIPE is waited for");
  }

  // Restores the mask; SIGPIPE stays blocked if it was blocked before.
  void restore() {
    if (wasBlocked_) return;
    int result = pthread_sigmask(SIG_UNBLOCK, &watch_, nullptr);
    if (result != 0) raiseOSError(result, "Couldn't unblock SIGPIPE");
  }

 private:
  sigset_t watch_;
  sigset_t before_;
  bool wasBlocked_ = false;
};

}  // namespace

void TlsStream::FreeHandle::operator()(SSL* handle) const {
  openssl.SSL_free(handle);
}

std::unique_ptr<TlsStream> TlsStream::wrap(const SslContext& context, FileDescriptor& descriptor) {
  Handle handle(openssl.SSL_new(context->context));
  if (!handle) raiseSSLError();
  if (openssl.SSL_set_fd(handle.get(), descriptor.get()) != 1) raiseSSLError();
  return std::unique_ptr<TlsStream>(new TlsStream(context, std::move(handle), std::move(descriptor)));
}

TlsStream::TlsStream(SslContext context, Handle handle, FileDescriptor descriptor)
    : context_(std::move(context)), handle_(std::move(handle)), descriptor_(std::move(descriptor)) {}

TlsStream::~TlsStream() {
  if (!isOpen() && !handle_) return;
  try {
    close(kGracefulDisconnect);
  } catch (const Exception&) {
  }
}

SSL* TlsStream::liveHandle() const {
  SCRAP_ASSERT(handle_ != nullptr, "a TLS socket has its handle until it is closed");
  return handle_.get();
}

// errno is cleared before each call: the library sets it only when the
// connection itself failed, and a code left over from an earlier call must
// not be taken for this call's (a stale EAGAIN would be retried, a stale
// ECONNRESET taken for a disconnection).
void TlsStream::limitNextRead(std::chrono::steady_clock::time_point end, const WaitLimit& limit,
                              const char* operation) {
  readEnd_ = end;
  readLimit_ = limit;
  readOperation_ = operation;
}

int64_t TlsStream::readSome(char* dst, int64_t size) {
  if (ended_) return 0;
  SSL* handle = liveHandle();
  const int count = static_cast<int>(std::min<int64_t>(size, INT_MAX));
  int result;
  if (readEnd_) {
    const auto end = *readEnd_;
    readEnd_.reset();
    result = tlsCallBefore(handle, fd(), end, readLimit_, readOperation_,
                           [&] { return openssl.SSL_read(handle, dst, count); });
  } else {
    openssl.ERR_clear_error();
    errno = 0;
    result = openssl.SSL_read(handle, dst, count);
  }
  if (result == 0) {
    // The library answers 0 for the peer's close notification, and also for
    // a connection that closed without one (reporting the latter as a
    // protocol failure, SSL_R_UNEXPECTED_EOF_WHILE_READING, since
    // SSL_OP_IGNORE_UNEXPECTED_EOF is not set). Both end the stream; only the
    // first is orderly, and the session is broken after the second.
    ended_ = true;
    orderlyEnd_ = openssl.SSL_get_error(handle, result) == kSslErrorZeroReturn;
    if (!orderlyEnd_) {
      endError_ = openssl.ERR_peek_last_error();
      skipShutdown_ = true;
    }
  }
  return result;
}

void TlsStream::raiseUnlessOrderlyEnd(CallSite site) {
  if (!ended_ || orderlyEnd_) return;
  if (endError_ != 0) raise(SslError(openssl.ERR_error_string(endError_, nullptr)), site);
  raiseOSError(0, "IO error has occurred because an EOF was observed that violates the protocol", site);
}

int64_t TlsStream::write(const char* src, int64_t size) {
  SSL* handle = liveHandle();
  openssl.ERR_clear_error();
  errno = 0;
  return openssl.SSL_write(handle, src, static_cast<int>(std::min(size, kMaxTlsWrite)));
}

int64_t TlsStream::pending() {
  return openssl.SSL_pending(liveHandle());
}

void TlsStream::raiseFailure(int64_t result, bool waitForMore, int32_t lastError, SocketFlags flags,
                             CallSite site) {
  if (result > 0) return;
  // Read before anything else can change it.
  const int32_t code = lastError == -1 ? errno : lastError;
  switch (openssl.SSL_get_error(liveHandle(), static_cast<int>(result))) {
    case kSslErrorSsl:
      skipShutdown_ = true;
      raiseSSLError({}, site);
    case kSslErrorWantRead:
    case kSslErrorWantWrite:
    case kSslErrorWantConnect:
    case kSslErrorWantAccept:
      if (waitForMore) return;
      raise(SslError("Not enough data on socket."), site);
    case kSslErrorWantX509Lookup:
      raise(SslError("Function for x509 lookup has been called."), site);
    case kSslErrorSyscall: {
      skipShutdown_ = true;
      if (isDisconnectionError(flags, code)) return;
      std::string text = "IO error has occurred ";
      unsigned long queued = openssl.ERR_peek_last_error();
      if (queued == 0 && result == 0)
        raiseOSError(code, text + "because an EOF was observed that violates the protocol", site);
      if (queued == 0 && result == -1) raiseOSError(code, text + "in the BIO layer", site);
      raise(SslError(text + ": " + openssl.ERR_error_string(queued, nullptr)), site);
    }
    case kSslErrorZeroReturn:
      skipShutdown_ = true;
      raise(SslError("TLS/SSL connection failed to initiate, socket closed prematurely."), site);
    default:
      raise(SslError("Unknown Error"), site);
  }
}

void TlsStream::close(SocketFlags flags) {
  // The session is freed and the descriptor closed however the notification
  // ends, in that order.
  struct Release {
    TlsStream& stream;
    ~Release() {
      stream.handle_.reset();
      stream.descriptor_.reset();
    }
  } release{*this};
  // After a fatal error, or before the handshake is through, there is no
  // session to close.
  if (!handle_ || skipShutdown_ || SSL_in_init(handle_.get()) != 0) return;
  sendCloseNotify(flags);
}

void TlsStream::sendCloseNotify(SocketFlags flags) {
  SigpipeBlock block;
  // The mask is restored also when the shutdown raises; a failure to restore
  // it is the error that travels on then.
  std::exception_ptr failure;
  try {
    openssl.ERR_clear_error();
    errno = 0;  // as for reads and writes
    // One close notification; the peer's answer is not awaited (0 or 1).
    int result = openssl.SSL_shutdown(handle_.get());
    if (result != 0 && result != 1) {
      int32_t code = errno;
      int error = openssl.SSL_get_error(handle_.get(), result);
      if (error == kSslErrorZeroReturn || error == kSslErrorSyscall) {
        if (code == EPIPE) block.takePending();
        if (!isDisconnectionError(flags, code)) raiseFailure(result, false, code, flags);
      } else {
        raiseFailure(result, false, code, flags);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  block.restore();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace scrap
