// The TLS side of the socket layer: reads and writes through the handle, the
// errors of failed TLS calls, and the close notification.
#include "net/tls_io.hpp"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <exception>

#include "net/openssl.hpp"
#include "net/tls.hpp"

namespace scrap {
namespace {

SSL* handleOf(SocketObj& socket) {
  SCRAP_ASSERT(socket.tlsHandle != nullptr, "a TLS socket has its handle until it is closed");
  return socket.tlsHandle;
}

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

void sendCloseNotify(SocketObj& socket, SocketFlags flags) {
  SigpipeBlock block;
  // The mask is restored also when the shutdown raises; a failure to restore
  // it is the error that travels on then.
  std::exception_ptr failure;
  try {
    openssl.ERR_clear_error();
    errno = 0;  // as for reads and writes (below)
    // One close notification; the peer's answer is not awaited (0 or 1).
    int result = openssl.SSL_shutdown(socket.tlsHandle);
    if (result != 0 && result != 1) {
      int32_t code = errno;
      int error = openssl.SSL_get_error(socket.tlsHandle, result);
      if (error == kSslErrorZeroReturn || error == kSslErrorSyscall) {
        if (code == EPIPE) block.takePending();
        if (!isDisconnectionError(flags, code)) socketError(socket, result, false, code, flags);
      } else {
        socketError(socket, result, false, code, flags);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  block.restore();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

// errno is cleared before each call: the library sets it only when the
// connection itself failed, and a code left over from an earlier call must
// not be taken for this call's (a stale EAGAIN would be retried, a stale
// ECONNRESET taken for a disconnection).
int tlsRead(SocketObj& socket, char* dst, int size) {
  SSL* handle = handleOf(socket);
  openssl.ERR_clear_error();
  errno = 0;
  return openssl.SSL_read(handle, dst, size);
}

int tlsWrite(SocketObj& socket, const char* src, int size) {
  SSL* handle = handleOf(socket);
  openssl.ERR_clear_error();
  errno = 0;
  return openssl.SSL_write(handle, src, size);
}

int tlsPending(SocketObj& socket) {
  return openssl.SSL_pending(handleOf(socket));
}

void tlsShutdown(SocketObj& socket, SocketFlags flags) {
  // The handle is freed however the shutdown ends, before the descriptor is
  // closed by the caller.
  struct FreeHandle {
    SocketObj& socket;
    ~FreeHandle() {
      openssl.SSL_free(socket.tlsHandle);
      socket.tlsHandle = nullptr;
    }
  } release{socket};
  // After a fatal error, or before the handshake is through, there is no
  // session to close.
  if (socket.skipShutdown || SSL_in_init(socket.tlsHandle) != 0) return;
  sendCloseNotify(socket, flags);
}

void tlsSocketError(SocketObj& socket, int64_t result, bool waitForMore, int32_t lastError,
                    SocketFlags flags) {
  if (result > 0) return;
  // Read before anything else can change it.
  const int32_t code = lastError == -1 ? errno : lastError;
  switch (openssl.SSL_get_error(handleOf(socket), static_cast<int>(result))) {
    case kSslErrorSsl:
      socket.skipShutdown = true;
      raiseSSLError();
    case kSslErrorWantRead:
    case kSslErrorWantWrite:
    case kSslErrorWantConnect:
    case kSslErrorWantAccept:
      if (waitForMore) return;
      raise(SslError("Not enough data on socket."));
    case kSslErrorWantX509Lookup:
      raise(SslError("Function for x509 lookup has been called."));
    case kSslErrorSyscall: {
      socket.skipShutdown = true;
      if (isDisconnectionError(flags, code)) return;
      std::string text = "IO error has occurred ";
      unsigned long queued = openssl.ERR_peek_last_error();
      if (queued == 0 && result == 0)
        raiseOSError(code, text + "because an EOF was observed that violates the protocol");
      if (queued == 0 && result == -1) raiseOSError(code, text + "in the BIO layer");
      raise(SslError(text + ": " + openssl.ERR_error_string(queued, nullptr)));
    }
    case kSslErrorZeroReturn:
      socket.skipShutdown = true;
      raise(SslError("TLS/SSL connection failed to initiate, socket closed prematurely."));
    default:
      raise(SslError("Unknown Error"));
  }
}

}  // namespace scrap
