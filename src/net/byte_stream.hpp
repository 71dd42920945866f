// The bytes of one connection in both directions, unbuffered: the plain
// stream reads and writes the socket descriptor (plain_stream.hpp), the TLS
// stream moves them through a TLS session on it (tls/stream.hpp, inside the TLS module). The
// buffered socket of socket.hpp reads its lines and its blocks through this
// interface, so a test can hand it a stream of its own.
//
// A stream owns what it reads from: its destructor closes it, quietly, and
// `close` does the same once, raising what went wrong.
#pragma once

#include <chrono>
#include <cstdint>

#include "net/file_descriptor.hpp"
#include "net/wait_limit.hpp"
#include "runtime/errors.hpp"

namespace scrap {

// The flags of a receive, send or close.
struct SocketFlags {
  // ECONNRESET, EPIPE and ENETRESET mean the peer went away, not an error.
  bool gracefulDisconnect = false;
  // A receive that finds the end of the stream requires it to be the peer's
  // orderly close (see ByteStream::raiseUnlessOrderlyEnd): for data whose
  // only end is the end of the connection.
  bool orderlyEnd = false;
};
inline constexpr SocketFlags kNoSocketFlags{};
inline constexpr SocketFlags kGracefulDisconnect{true};
// For a body read to the end of the connection: a reset is a failure, and so
// is an end that may have cut it.
inline constexpr SocketFlags kToTheOrderlyEnd{.gracefulDisconnect = false, .orderlyEnd = true};

// True when the flags hold graceful-disconnect and the code is ECONNRESET,
// EPIPE or ENETRESET.
bool isDisconnectionError(SocketFlags flags, int32_t code);

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // One read of at most `size` bytes into `dst`: the count (> 0), 0 at the
  // end of the stream, or < 0 for a failure, whose errno is kept as
  // `savedError`. On a blocking descriptor it waits for a byte or the end.
  int64_t read(char* dst, int64_t size);
  // One write of at most `size` bytes: the count written, or <= 0 for a
  // failure with errno set (0: the write made no progress).
  virtual int64_t write(const char* src, int64_t size) = 0;
  // Bytes the stream holds already, readable without waiting on the
  // descriptor (decrypted bytes of a TLS session).
  virtual int64_t pending() = 0;
  // Bounds the next read to end by `end`, for a caller with a time limit that
  // has just found the descriptor readable: a plain read then takes what is
  // there at once, but a TLS read may wait for the rest of a record that the
  // peer never completes. TimeoutError with the message of `limit` and
  // `operation` (expiredMessage) when it would wait past `end`; both must
  // outlive that read, which the caller makes next. A plain stream has
  // nothing to bound.
  virtual void limitNextRead(std::chrono::steady_clock::time_point /*end*/, const WaitLimit& /*limit*/,
                             const char* /*operation*/) {}

  // Turns the result of a failed read or write into its error, and returns
  // only when there is none: the peer went away under graceful-disconnect, or
  // `waitForMore` asks for the call to be made again. `lastError` is the
  // call's errno; -1 lets the stream find it.
  virtual void raiseFailure(int64_t result, bool waitForMore, int32_t lastError, SocketFlags flags,
                            CallSite site = {}) = 0;

  // After a read found the end of the stream (0): raises when that end was
  // not the peer's orderly close, so what came before may have been cut. The
  // end of a plain stream is the peer's FIN, always orderly; a TLS stream's
  // end is orderly only with the peer's close notification.
  virtual void raiseUnlessOrderlyEnd(CallSite site = {}) { (void)site; }

  // Releases the stream: a TLS stream sends its close notification first.
  // Closed afterwards even when that raised; closing again does nothing.
  virtual void close(SocketFlags flags) = 0;
  virtual bool isOpen() const = 0;
  // The descriptor to wait on for input; osInvalidSocket when there is none.
  virtual int32_t fd() const = 0;
  // Gives the descriptor up to a stream that carries the connection on from
  // here (a TLS session over a plain connection), leaving this one closed.
  // Only a stream whose bytes go straight through its descriptor can: the
  // others answer an invalid descriptor and stay as they are.
  virtual FileDescriptor handOverDescriptor() { return {}; }

  // errno of the last failed read, 0 when none failed.
  int32_t savedError() const { return savedError_; }

 protected:
  ByteStream() = default;
  ByteStream(ByteStream&&) = default;
  ByteStream& operator=(ByteStream&&) = default;

  // One read, as `read` describes it, without keeping the error code.
  virtual int64_t readSome(char* dst, int64_t size) = 0;

 private:
  int32_t savedError_ = 0;
};

// The error code to report after a failed call: errno, else the stream's
// saved one; OSError "Additional info: No valid socket error code available"
// when both are 0.
int32_t getSocketError(const ByteStream& stream, CallSite site = {});

// The failure rule of a stream over system calls: only a result of -1 is a
// failure; a disconnection under graceful-disconnect, or EAGAIN with
// `waitForMore`, raises nothing; any other code raises OSError. `lastError`
// -1 means "ask getSocketError".
void raiseSystemFailure(const ByteStream& stream, int64_t result, bool waitForMore, int32_t lastError,
                        SocketFlags flags, CallSite site = {});

}  // namespace scrap
