// The byte stream of a TLS connection: one client session of the TLS library
// on the socket descriptor, both owned by the stream. Reads and writes go
// through the session; a failed call is turned into the error of its kind;
// closing sends the close notification, frees the session and closes the
// descriptor, in that order, also when the notification fails.
//
// A fatal TLS error (a protocol failure, a broken connection, a close
// notification where data was expected) marks the session as broken: closing
// it then sends no notification.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "net/byte_stream.hpp"
#include "net/file_descriptor.hpp"
#include "net/tls/context.hpp"
#include "net/tls/openssl.hpp"
#include "net/wait_limit.hpp"

namespace scrap {

class TlsStream final : public ByteStream {
 public:
  // A session of `context` on `descriptor`, which the stream takes over once
  // the library has accepted it; the handshake is still to come. A session
  // the library refuses raises SslError (the library's text) and leaves
  // `descriptor` as it was.
  static std::unique_ptr<TlsStream> wrap(const SslContext& context, FileDescriptor& descriptor);

  TlsStream(TlsStream&&) = default;
  TlsStream& operator=(TlsStream&&) = delete;
  // Closes the stream if it is still open, as `close` with graceful-disconnect
  // does; what goes wrong then is dropped.
  ~TlsStream() override;

  // One TLS write of at most 1 GiB (error queue and errno cleared first).
  int64_t write(const char* src, int64_t size) override;
  // The decrypted bytes the session holds already.
  int64_t pending() override;
  // The next read runs on the descriptor made non-blocking and waits for it
  // only until `end` (see wait.hpp).
  void limitNextRead(std::chrono::steady_clock::time_point end, const WaitLimit& limit,
                     const char* operation) override;
  // The TLS branch of the failure rules: the library's own error kinds, and
  // for a broken connection the errno (`lastError`, or errno when -1).
  void raiseFailure(int64_t result, bool waitForMore, int32_t lastError, SocketFlags flags,
                    CallSite site = {}) override;
  // The end without the peer's close notification (the connection just
  // closed) is not orderly: the library's error, SslError "... unexpected eof
  // while reading", or with libraries that report none, OSError "IO error has
  // occurred because an EOF was observed that violates the protocol".
  void raiseUnlessOrderlyEnd(CallSite site = {}) override;
  // Sends one close notification, unless the session is broken or its
  // handshake incomplete, with SIGPIPE held back meanwhile; then frees the
  // session and closes the descriptor. An error of the notification is raised
  // after both.
  void close(SocketFlags flags) override;
  bool isOpen() const override { return descriptor_.valid(); }
  int32_t fd() const override { return descriptor_.get(); }

  // The session handle, null once closed.
  SSL* handle() const { return handle_.get(); }
  const SslContext& context() const { return context_; }
  // Set by a fatal TLS error: closing sends no close notification.
  bool skipShutdown() const { return skipShutdown_; }

 protected:
  // One TLS read (error queue and errno cleared first).
  int64_t readSome(char* dst, int64_t size) override;

 private:
  struct FreeHandle {
    void operator()(SSL* handle) const;
  };
  using Handle = std::unique_ptr<SSL, FreeHandle>;

  TlsStream(SslContext context, Handle handle, FileDescriptor descriptor);
  SSL* liveHandle() const;
  void sendCloseNotify(SocketFlags flags);

  SslContext context_;  // the context the session was made from
  Handle handle_;
  FileDescriptor descriptor_;
  bool skipShutdown_ = false;
  // A read found the end: later reads find it again without asking the
  // library, which answers them with a failure once the session is over.
  bool ended_ = false;
  bool orderlyEnd_ = false;     // ... with the peer's close notification
  unsigned long endError_ = 0;  // the library's error for an end without one, 0 for none
  // The bound of the next read, taken by it (limitNextRead).
  std::optional<std::chrono::steady_clock::time_point> readEnd_;
  WaitLimit readLimit_;
  const char* readOperation_ = "";
};

// The client's handshake on the stream's session (error queue cleared first):
// SSL_connect's result, for `socketError`. With a limit the handshake runs on
// the descriptor made non-blocking, waiting for it in between, and raises
// TimeoutError with the limit's message (or "Call to 'handshake' timed out.")
// when the limit runs out; the descriptor is blocking again afterwards.
int tlsConnect(TlsStream& stream, const WaitLimit& limit);

}  // namespace scrap
