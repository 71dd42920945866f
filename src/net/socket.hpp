// The TCP layer: name resolution, one connected stream socket, and buffered
// sending and receiving on it.
//
// `dial` resolves a host and connects; `send` writes a whole string; `recv`
// hands out a block of bytes and `recvLine` one text line, both from the
// 4000-byte read buffer inside the socket record; `close` releases the
// descriptor. Once the TLS layer has wrapped a socket (`isSsl`), the same
// operations move their bytes through its TLS connection (see tls_io.hpp).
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

#include "net/wait_limit.hpp"
#include "runtime/errors.hpp"

namespace scrap {

struct SslContextObj;  // one TLS client context, defined by the TLS layer (tls.hpp)
using SslContext = std::shared_ptr<SslContextObj>;
struct SSL;  // the TLS library's connection handle (openssl.hpp)

inline constexpr int32_t osInvalidSocket = -1;
// One refill of the read buffer asks for at most this many bytes.
inline constexpr int kSocketBufferSize = 4000;

enum class AddressFamily : uint8_t { unspecified, local, ipv4, ipv6 };
enum class SockType : uint8_t { stream };
enum class Protocol : uint8_t { tcp };

// The flags of a receive, send or close.
struct SocketFlags {
  // ECONNRESET, EPIPE and ENETRESET mean the peer went away, not an error.
  bool gracefulDisconnect = false;
};
inline constexpr SocketFlags kNoSocketFlags{};
inline constexpr SocketFlags kGracefulDisconnect{true};

// The socket record. Invariants while data is buffered:
// 0 <= readPos <= fillLen <= kSocketBufferSize, and buffer[readPos, fillLen)
// holds the bytes received and not yet handed out, in arrival order. After a
// refill that found the end of the stream or failed, both are 0.
struct SocketObj {
  int32_t fd = osInvalidSocket;  // osInvalidSocket once closed
  char buffer[kSocketBufferSize];
  int64_t readPos = 0;
  int64_t fillLen = 0;
  bool isSsl = false;         // set by the TLS layer when it wraps the socket
  SSL* tlsHandle = nullptr;   // the TLS connection handle, null when there is none
  SslContext tlsContext;      // the context the handle was made from
  bool skipShutdown = false;  // set after a fatal TLS error: close sends no close notification
  int32_t savedError = 0;     // errno of the last failed refill, 0 when none
  AddressFamily family = AddressFamily::unspecified;
  SockType socketType = SockType::stream;
  Protocol protocol = Protocol::tcp;
};

// A shared reference to one socket record, owned by whoever called `dial`.
// Dropping the last reference does not close the descriptor: `close` does.
using Socket = std::shared_ptr<SocketObj>;

// --- The operations the HTTP exchange uses ---------------------------------

// Resolves `address` (a host name or an address literal; "" is passed to the
// resolver as it is) and connects to the first of its addresses that accepts,
// in the resolver's order. Raises OSError for a resolver failure (leftover
// errno, "Additional info: " and the resolver's text), a failed descriptor
// creation, or when every connect failed (the text of the last failure), and
// IOError "Couldn't resolve address: <address>" when no address was usable.
// With a `connectLimit`, the connects must be done within it, counted from
// the call (the name resolution takes its share but cannot be cut short;
// all addresses share the rest): TimeoutError with its message (or "Call to
// 'connect' timed out.") otherwise.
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
// limit's own message) when the bytes do not arrive within that many
// milliseconds.
std::string recv(SocketObj& socket, int64_t size, WaitLimit timeout = {},
                 SocketFlags flags = kGracefulDisconnect, CallSite site = {});

// `recv` into the caller's memory: stores up to `size` bytes at `dst` and
// returns how many (0 at the end of the stream). Same rules as `recv`.
int64_t recvInto(SocketObj& socket, char* dst, int64_t size, WaitLimit timeout = {},
                 SocketFlags flags = kGracefulDisconnect, CallSite site = {});

// One line without its ending (CR LF, LF, or a bare CR); "\r\n" for an empty
// line; "" when the peer closed, and also when the stream ends inside an
// unterminated line (that line is dropped). A line longer than `maxLength`
// comes back as its first maxLength + 1 bytes; the rest is the next line.
// TimeoutError "Call to 'readLine' timed out." (or the limit's own message)
// for a missed deadline.
std::string recvLine(SocketObj& socket, WaitLimit timeout = {}, SocketFlags flags = kGracefulDisconnect,
                     int64_t maxLength = 1000000, CallSite site = {});

// Releases the descriptor, after the TLS shutdown on a TLS socket; an error of
// that shutdown is raised once the descriptor is closed.
void close(SocketObj& socket, SocketFlags flags = kGracefulDisconnect, CallSite site = {});

// --- Inside the layer, shared with the TLS layer ---------------------------

// The record around a connected descriptor, with an empty buffer.
Socket newSocket(int32_t fd, AddressFamily family, SockType socketType, Protocol protocol);

bool isClosed(const SocketObj& socket);

// The line reader behind `recvLine`: fills `line` (emptied first) by the
// rules of `recvLine`; every wait of the call counts against one deadline.
void readLine(SocketObj& socket, std::string& line, WaitLimit timeout = {},
              SocketFlags flags = kGracefulDisconnect, int64_t maxLength = 1000000);

// One read of at most `size` bytes: from the TLS connection on a TLS socket,
// else from the descriptor. Returns the read's result unchanged (> 0 bytes,
// 0 at the end of the stream, < 0 on failure with errno set).
int64_t uniRecv(SocketObj& socket, char* dst, int size);

// Refills the buffer with one `uniRecv`; returns its result. On a failure its
// errno is kept in `savedError`.
int64_t readIntoBuf(SocketObj& socket);

// Reports the next byte in `c` without consuming it: 1, or the refill's result
// (0 at the end of the stream, < 0 on failure).
int64_t peekChar(SocketObj& socket, char& c);

// The error code to report after a failed read: errno, else `savedError`;
// OSError "Additional info: No valid socket error code available" when both
// are 0.
int32_t getSocketError(SocketObj& socket, CallSite site = {});

// Turns a failed call into the matching error, or into nothing when it is a
// disconnection under graceful-disconnect. On a plain socket only a result of
// -1 is a failure; `lastError` -1 means "ask getSocketError". On a TLS socket
// the TLS layer decides (tlsSocketError).
void socketError(SocketObj& socket, int64_t result = -1, bool waitForMore = false, int32_t lastError = -1,
                 SocketFlags flags = kNoSocketFlags, CallSite site = {});

// True when the flags hold graceful-disconnect and the code is ECONNRESET,
// EPIPE or ENETRESET.
bool isDisconnectionError(SocketFlags flags, int32_t code);

}  // namespace scrap
