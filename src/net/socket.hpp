// The TCP layer: name resolution, one connected stream socket, and buffered
// sending and receiving on it.
//
// `dial` resolves a host and connects; `send` writes a whole string; `recv`
// hands out a block of bytes and `recvLine` one text line, both through the
// 4000-byte read buffer inside the socket record (a large block goes straight
// to the caller's memory once the buffer is empty); `close` releases the
// connection. The record reads and writes through its byte stream
// (byte_stream.hpp): the plain descriptor, or, once the TLS layer has wrapped
// the socket, the TLS session on it. The socket owns that stream: dropping
// the last owner of a Socket closes its connection, and `close` does so
// explicitly, raising what went wrong.
//
// All calls block; a timeout of -1 means no deadline. Failures are raised
// (OSError, IOError, TimeoutError, AssertionDefect for use after close), never
// returned. With the graceful-disconnect flag, which every caller in the
// system passes, a peer that reset or broke the connection reads as a peer
// that closed it: receives return what they have (the empty string when
// nothing), sends end quietly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/byte_stream.hpp"
#include "net/file_descriptor.hpp"
#include "net/wait_limit.hpp"
#include "runtime/errors.hpp"

namespace scrap {

// One refill of the read buffer asks for at most this many bytes.
inline constexpr int kSocketBufferSize = 4000;

enum class AddressFamily : uint8_t { unspecified, local, ipv4, ipv6 };
enum class SockType : uint8_t { stream };
enum class Protocol : uint8_t { tcp };

// The socket record: the connection's byte stream and its read buffer.
// Invariants while data is buffered: 0 <= readPos <= fillLen <=
// kSocketBufferSize, and buffer[readPos, fillLen) holds the bytes received
// and not yet handed out, in arrival order. After a refill that found the end
// of the stream or failed, both are 0.
struct SocketObj {
  explicit SocketObj(std::unique_ptr<ByteStream> stream, AddressFamily family = AddressFamily::unspecified,
                     SockType socketType = SockType::stream, Protocol protocol = Protocol::tcp);
  SocketObj(const SocketObj&) = delete;
  SocketObj& operator=(const SocketObj&) = delete;

  // The descriptor, osInvalidSocket once closed.
  int32_t fd() const { return stream->fd(); }

  std::unique_ptr<ByteStream> stream;  // replaced by the TLS layer when it wraps the socket
  char buffer[kSocketBufferSize];
  int64_t readPos = 0;
  int64_t fillLen = 0;
  // A refill that failed after a receive had already copied bytes: the
  // receive returns those, and the next refill reports this failure (with
  // its errno) instead of reading again, since a reset is reported only once.
  int64_t deferredFailure = 0;
  int32_t deferredErrno = 0;
  AddressFamily family = AddressFamily::unspecified;
  SockType socketType = SockType::stream;
  Protocol protocol = Protocol::tcp;
  // "HOST port PORT" as dialled, named by the time limits of its reads;
  // empty for a record made around a descriptor (newSocket).
  std::string peer;
};

// The one owner of a socket record, held by whoever called `dial`.
using Socket = std::unique_ptr<SocketObj>;

// --- The operations the HTTP exchange uses ---------------------------------

// Resolves `address` (a host name or an address literal; "" is passed to the
// resolver as it is) and connects to the first of its addresses that accepts,
// in the resolver's order. Raises OSError for a resolver failure ("could not
// resolve host HOST: " and the resolver's text), a failed descriptor
// creation, or when every connect failed (the text of the last failure and
// " (connecting to HOST port PORT)"), and IOError "Couldn't resolve address:
// <address>" when no address was usable. With a `connectLimit`, the connects
// must be done within it, counted from the call (the name resolution takes
// its share but cannot be cut short; all addresses share the rest):
// TimeoutError with its message (or "Call to 'connect' timed out.") and the
// same place otherwise. The socket's reads name HOST port PORT when their
// time runs out.
Socket dial(std::string_view address, uint16_t port, Protocol protocol = Protocol::tcp,
            WaitLimit connectLimit = {}, CallSite site = {});

// Writes every byte of `data`. EINTR and EAGAIN are retried, at most
// `maxRetries` times over the whole call, then OSError "... Could not send all
// data." A disconnection under graceful-disconnect ends the call quietly with
// the rest unsent: the peer is gone, and the next receive reports it as the
// end of the stream. A TLS write that writes nothing cannot make progress
// either: it goes to `socketError` like a failed one, and the call ends.
void send(SocketObj& socket, std::string_view data, SocketFlags flags = kGracefulDisconnect,
          int maxRetries = 100, CallSite site = {});

// Receives exactly `size` bytes, fewer only when the stream ends first; ""
// when the peer has closed (or, under graceful-disconnect, went away). With a
// timeout other than -1, TimeoutError "Call to 'recv' timed out." (or the
// limit's own message; then " (reading from HOST port PORT)" on a dialled
// socket) when the bytes do not arrive within that many milliseconds. A
// failure after some bytes arrived is raised by the next receive. With the
// orderly-end flag, "" comes only for the peer's orderly close: an end that
// may have cut the data raises (ByteStream::raiseUnlessOrderlyEnd).
std::string recv(SocketObj& socket, int64_t size, WaitLimit timeout = {},
                 SocketFlags flags = kGracefulDisconnect, CallSite site = {});

// `recv` into the caller's memory: stores up to `size` bytes at `dst` and
// returns how many (0 at the end of the stream). Same rules as `recv`.
int64_t recvInto(SocketObj& socket, char* dst, int64_t size, WaitLimit timeout = {},
                 SocketFlags flags = kGracefulDisconnect, CallSite site = {});

// One receive of up to `size` bytes into `dst`, as they come: the bytes the
// buffer holds, else what one read of the stream brings, at least one while
// the stream lasts; 0 at the end of the stream. A request of a buffer's size
// or more that finds the buffer empty is read straight into `dst`, never past
// `size`. Same failure rules as `recv`; with a timeout, TimeoutError when
// nothing arrives in time. (Its frame is the receive's, "recv".)
int64_t recvSome(SocketObj& socket, char* dst, int64_t size, WaitLimit timeout = {},
                 SocketFlags flags = kGracefulDisconnect, CallSite site = {});

// One line without its ending (CR LF, LF, or a bare CR); "\r\n" for an empty
// line; "" when the peer closed, and also when the stream ends inside an
// unterminated line (that line is dropped). A line longer than `maxLength`
// comes back as its first maxLength + 1 bytes; the rest is the next line.
// TimeoutError "Call to 'readLine' timed out." (or the limit's own message,
// with the peer as for `recv`) for a missed deadline.
std::string recvLine(SocketObj& socket, WaitLimit timeout = {}, SocketFlags flags = kGracefulDisconnect,
                     int64_t maxLength = 1000000, CallSite site = {});

// What `awaitByte` found.
enum class Arrival { byte, end, failure };

// Waits for the next byte without taking it: `byte` once there is one, `end`
// when the stream ended first, `failure` when the read failed (a reset); that
// failure is kept for the next receive to report, as when it cuts a receive
// short. TimeoutError as `recvLine` gives it, naming `operation`.
Arrival awaitByte(SocketObj& socket, WaitLimit timeout = {}, const char* operation = "recv",
                  CallSite site = {});

// Closes the connection: on a TLS socket the close notification first, then
// the descriptor; an error of that notification is raised once the descriptor
// is closed. Closing a closed socket does nothing.
void close(SocketObj& socket, SocketFlags flags = kGracefulDisconnect, CallSite site = {});

// The record around a connected descriptor, with an empty buffer.
Socket newSocket(int32_t fd, AddressFamily family, SockType socketType, Protocol protocol);

bool isClosed(const SocketObj& socket);

}  // namespace scrap
