// Name lookup, the connect under its limits, and buffered sends and reads on a connected socket.
#include "net/socket.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>

#include "net/plain_stream.hpp"
#include "runtime/frames.hpp"

namespace scrap {
namespace {

// The steps below the operations, defined with them further down.

// The line reader behind `recvLine`: fills `line` (emptied first) by the
// rules of `recvLine`; every wait of the call counts against one deadline.
void readLine(SocketObj& socket, std::string& line, WaitLimit timeout, SocketFlags flags, int64_t maxLength);

// One read of at most `size` bytes from the socket's stream. Returns the
// read's result unchanged (> 0 bytes, 0 at the end of the stream, < 0 on
// failure with errno set).
int64_t uniRecv(SocketObj& socket, char* dst, int64_t size);

// Refills the buffer with one `uniRecv`; returns its result.
int64_t readIntoBuf(SocketObj& socket);

// Reports the next byte in `c` without consuming it: 1, or the refill's result
// (0 at the end of the stream, < 0 on failure).
int64_t peekChar(SocketObj& socket, char& c);

// Turns a failed call on the socket's stream into the matching error, or into
// nothing when it is a disconnection under graceful-disconnect (see
// ByteStream::raiseFailure); `lastError` -1 lets the stream find the code.
void socketError(SocketObj& socket, int64_t result = -1, bool waitForMore = false, int32_t lastError = -1,
                 SocketFlags flags = kNoSocketFlags, CallSite site = {});

using Clock = std::chrono::steady_clock;

std::optional<AddressFamily> toAddressFamily(int family) {
  switch (family) {
    case AF_UNSPEC:
      return AddressFamily::unspecified;
    case AF_UNIX:
      return AddressFamily::local;
    case AF_INET:
      return AddressFamily::ipv4;
    case AF_INET6:
      return AddressFamily::ipv6;
    default:
      return std::nullopt;
  }
}

struct FreeAddrInfo {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, FreeAddrInfo>;

// OSError "could not resolve host HOST: <why>", the host as it was given.
// The resolver's own text says why; for a failure of a system call inside
// it, the text of that call's code.
[[noreturn]] void raiseLookupFailure(std::string_view address, int result) {
  int32_t code = errno;  // whatever the resolver left there
  std::string message = address.empty() ? std::string("could not resolve an empty host name")
                                        : "could not resolve host " + std::string(address);
  message += ": ";
  message += result == EAI_SYSTEM && code != 0 ? osErrorMsg(code) : std::string(gai_strerror(result));
  raise(OSError(std::move(message), code));
}

AddrInfoList getAddrInfo(std::string_view address, uint16_t port) {
  std::string node(address);
  std::string service = std::to_string(port);
  // The resolver reads the host as a C string and would silently look up the
  // part before an embedded NUL: such a host names nothing.
  if (node.find('\0') != std::string::npos) raiseLookupFailure(address, EAI_NONAME);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = 0;
  addrinfo* list = nullptr;
  int result = getaddrinfo(node.c_str(), service.c_str(), &hints, &list);
  if (result != 0) raiseLookupFailure(address, result);
  return AddrInfoList(list);
}

// "HOST port PORT", the place of a connection in messages.
std::string placeOf(std::string_view address, uint16_t port) {
  return std::string(address) + " port " + std::to_string(port);
}

int32_t createNativeSocket(int family) {
  return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}

// One descriptor per address family, reused for later addresses of the
// family; the ones not handed on are closed with the set.
struct FamilySockets {
  FileDescriptor fds[4];

  FileDescriptor& of(AddressFamily family) { return fds[static_cast<int>(family)]; }
};

bool hasDataBuffered(const SocketObj& socket) {
  return socket.fillLen > 0 && socket.readPos < socket.fillLen;
}

// TimeoutError with the limit's message and, for a dialled socket, the peer.
[[noreturn]] void raiseTimeout(const SocketObj& socket, const char* operation, const WaitLimit& limit) {
  TimeoutError error(expiredMessage(limit, operation));
  if (!socket.peer.empty()) error.addPlace("reading from " + socket.peer);
  raise(std::move(error));
}

// Polls for readable data for at most `timeoutMs`; 1 when some is there.
int64_t timeoutRead(SocketObj& socket, int64_t timeoutMs, const char* operation, const WaitLimit& limit) {
  pollfd p{socket.fd(), POLLIN | POLLPRI, 0};
  int result = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(timeoutMs, INT_MAX)));
  if (result < 0) raiseOSError(errno);
  if (result != 1) raiseTimeout(socket, operation, limit);
  return 1;
}

// What a connect under a limit returns when the time ran out.
constexpr int kConnectTimedOut = -2;

// Waits for a non-blocking connect in progress: 0 once connected, -1 with
// errno for a failed connect, kConnectTimedOut at `end`.
int awaitConnect(int32_t fd, Clock::time_point end) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return kConnectTimedOut;
    pollfd p{fd, POLLOUT, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return -1;
    if (ready == 0) continue;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return -1;
    if (error == 0) return 0;
    errno = error;
    return -1;
  }
}

// connect(2) that gives up at `end`: 0 once connected, -1 with errno for a
// failed connect, kConnectTimedOut. Without an end the connect blocks as long
// as the system lets it. The descriptor is blocking again afterwards.
int connectBefore(int32_t fd, const addrinfo& entry, const std::optional<Clock::time_point>& end) {
  if (!end) return ::connect(fd, entry.ai_addr, entry.ai_addrlen);
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return -1;
  int result = ::connect(fd, entry.ai_addr, entry.ai_addrlen);
  if (result != 0 && errno == EINPROGRESS) result = awaitConnect(fd, *end);
  int code = errno;
  fcntl(fd, F_SETFL, flags);
  errno = code;
  return result;
}

// How many of `size` bytes one read can take without passing the deadline of
// a call that has already waited `waited`: once polling has found the
// descriptor readable, one read does not block, whatever it asks for.
int64_t waitFor(SocketObj& socket, Clock::duration& waited, const WaitLimit& timeout, int64_t size,
                const char* operation) {
  if (timeout.unlimited()) return size;
  if (hasDataBuffered(socket)) return std::min(socket.fillLen - socket.readPos, size);
  int64_t waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
  int64_t remaining = timeout.ms - waitedMs;
  if (remaining < 1) raiseTimeout(socket, operation, timeout);
  int64_t pending = socket.stream->pending();
  if (pending > 0) return std::min(pending, size);
  Clock::time_point start = Clock::now();
  timeoutRead(socket, remaining, operation, timeout);
  Clock::time_point now = Clock::now();
  waited += now - start;
  // Readable is not yet a whole TLS record: the read that follows must not
  // wait past what is left of the limit either.
  if (socket.deferredFailure == 0)
    socket.stream->limitNextRead(start + std::chrono::milliseconds(remaining), timeout, operation);
  return size;
}

// A failure deferred by an earlier receive (see recvCounted), reported now
// with its errno, in place of a read.
int64_t takeDeferredFailure(SocketObj& socket) {
  int64_t failure = socket.deferredFailure;
  errno = socket.deferredErrno;
  socket.deferredFailure = 0;
  socket.fillLen = 0;
  socket.readPos = 0;
  return failure;
}

// One step of a receive of at most `size` bytes: the buffered bytes when
// there are any; else, for a buffer's worth or more, one read of the stream
// straight into `dst`, which takes no more than was asked for and copies
// nothing; else one refill of the buffer. Returns the count, or the read's
// result (0 or negative).
int64_t receiveSome(SocketObj& socket, char* dst, int64_t size) {
  if (size == 0) return 0;
  if (socket.readPos >= socket.fillLen) {
    if (socket.deferredFailure < 0) return takeDeferredFailure(socket);
    if (size >= kSocketBufferSize) return uniRecv(socket, dst, size);
    int64_t result = readIntoBuf(socket);
    if (result <= 0) return result;
  }
  int64_t chunk = std::min(socket.fillLen - socket.readPos, size);
  std::memcpy(dst, socket.buffer + socket.readPos, static_cast<size_t>(chunk));
  socket.readPos += chunk;
  return chunk;
}

// A failure that comes after some bytes were received is deferred to the next
// receive, which reports it: the system reports a reset only once, and a
// later read would find what looks like an orderly end.
void deferFailure(SocketObj& socket, int64_t result) {
  socket.deferredFailure = result;
  socket.deferredErrno = errno;
}

// Exactly n bytes, fewer only when a read finds the end of the stream or
// fails. Returns the count, or the read's result (0 or negative) when nothing
// was received; a failure after some bytes is deferred.
int64_t recvCounted(SocketObj& socket, char* dst, int64_t n) {
  int64_t copied = 0;
  while (copied < n) {
    int64_t result = receiveSome(socket, dst + copied, n - copied);
    if (result <= 0) {
      if (copied == 0) return result;
      if (result < 0) deferFailure(socket, result);
      return copied;
    }
    copied += result;
  }
  return copied;
}

// The counted receive under a deadline. Bytes received before a failure are
// returned rather than dropped; the failure shows on the next call (it is
// deferred, as in the counted receive).
int64_t recvTimed(SocketObj& socket, char* dst, int64_t n, const WaitLimit& timeout) {
  Clock::duration waited{};
  int64_t received = 0;
  while (received < n) {
    int64_t avail = waitFor(socket, waited, timeout, n - received, "recv");
    int64_t result = receiveSome(socket, dst + received, avail);
    if (result == 0) break;
    if (result < 0) {
      if (received == 0) return result;
      deferFailure(socket, result);
      break;
    }
    received += result;
  }
  return received;
}

// A failed receive raises its error, unless the peer went away: that reads as
// the end of the stream. With the orderly-end flag, an end found raises when
// it may have cut the data.
int64_t receiveResult(SocketObj& socket, int64_t result, int64_t size, SocketFlags flags) {
  if (result > 0 || size == 0) return result;
  if (result == 0) {
    if (flags.orderlyEnd) socket.stream->raiseUnlessOrderlyEnd();
    return 0;
  }
  socketError(socket, result, false, -1, flags);
  return 0;
}

int64_t recvIntoUnframed(SocketObj& socket, char* dst, int64_t size, const WaitLimit& timeout,
                         SocketFlags flags) {
  SCRAP_ASSERT(size >= 0, "a receive needs a size of 0 or more");
  int64_t result =
      timeout.unlimited() ? recvCounted(socket, dst, size) : recvTimed(socket, dst, size, timeout);
  return receiveResult(socket, result, size, flags);
}

}  // namespace

SocketObj::SocketObj(std::unique_ptr<ByteStream> byteStream, AddressFamily addressFamily, SockType type,
                     Protocol ipProtocol)
    : stream(std::move(byteStream)), family(addressFamily), socketType(type), protocol(ipProtocol) {}

Socket newSocket(int32_t fd, AddressFamily family, SockType socketType, Protocol protocol) {
  return std::make_unique<SocketObj>(std::make_unique<PlainStream>(FileDescriptor(fd)), family, socketType,
                                     protocol);
}

bool isClosed(const SocketObj& socket) {
  return !socket.stream->isOpen();
}

Socket dial(std::string_view address, uint16_t port, Protocol protocol, WaitLimit connectLimit,
            CallSite site) {
  SCRAP_FRAME("dial", site);
  const SockType socketType = SockType::stream;  // TCP runs on a stream socket
  // The limit counts from here: the name resolution takes its share (it
  // cannot be cut short), and every address tried shares the rest.
  std::optional<Clock::time_point> end;
  if (!connectLimit.unlimited()) end = Clock::now() + std::chrono::milliseconds(connectLimit.ms);
  FamilySockets sockets;
  FileDescriptor connected;
  AddressFamily connectedFamily = AddressFamily::unspecified;
  bool connectFailed = false;
  int32_t lastConnectError = 0;
  {
    AddrInfoList list = getAddrInfo(address, port);
    for (addrinfo* entry = list.get(); entry; entry = entry->ai_next) {
      std::optional<AddressFamily> family = toAddressFamily(entry->ai_family);
      if (!family) continue;
      FileDescriptor& fd = sockets.of(*family);
      if (!fd.valid()) {
        int32_t created = createNativeSocket(entry->ai_family);
        if (created == osInvalidSocket) raiseOSError(errno);
        fd = FileDescriptor(created);
      }
      int result = connectBefore(fd.get(), *entry, end);
      if (result == 0) {
        connected = std::move(fd);
        connectedFamily = *family;
        break;
      }
      if (result == kConnectTimedOut) {
        TimeoutError timedOut(expiredMessage(connectLimit, "connect"));
        timedOut.addPlace("connecting to " + placeOf(address, port));
        raise(std::move(timedOut));
      }
      connectFailed = true;
      lastConnectError = errno;
    }
  }
  if (connected.valid()) {
    auto socket = std::make_unique<SocketObj>(std::make_unique<PlainStream>(std::move(connected)),
                                              connectedFamily, socketType, protocol);
    socket->peer = placeOf(address, port);
    return socket;
  }
  if (connectFailed) {
    OSError refused = newOSError(lastConnectError);
    refused.addPlace("connecting to " + placeOf(address, port));
    raise(std::move(refused));
  }
  raise(IOError("Couldn't resolve address: " + std::string(address)));
}

void send(SocketObj& socket, std::string_view data, SocketFlags flags, int maxRetries, CallSite site) {
  SCRAP_FRAME("send", site);
  SCRAP_ASSERT(!isClosed(socket), "Cannot `send` on a closed socket");
  size_t written = 0;
  int retries = 0;
  while (written < data.size()) {
    const char* from = data.data() + written;
    size_t count = data.size() - written;
    int64_t result = socket.stream->write(from, static_cast<int64_t>(count));
    if (result > 0) {
      written += static_cast<size_t>(result);
      continue;
    }
    int32_t code = errno;
    if (result < 0 && (code == EINTR || code == EAGAIN || code == EWOULDBLOCK)) {
      if (++retries > maxRetries) raiseOSError(code, "Could not send all data.");
      continue;
    }
    // A failed write (or a TLS write that wrote nothing, which cannot make
    // progress either) either raises here or was a disconnection under
    // graceful-disconnect: the peer is gone, so the rest is dropped and the
    // next receive sees the end of the stream.
    socketError(socket, result, false, code, flags);
    return;
  }
}

int64_t recvInto(SocketObj& socket, char* dst, int64_t size, WaitLimit timeout, SocketFlags flags,
                 CallSite site) {
  SCRAP_FRAME("recv", site);
  return recvIntoUnframed(socket, dst, size, timeout, flags);
}

int64_t recvSome(SocketObj& socket, char* dst, int64_t size, WaitLimit timeout, SocketFlags flags,
                 CallSite site) {
  SCRAP_FRAME("recv", site);
  SCRAP_ASSERT(size >= 0, "a receive needs a size of 0 or more");
  int64_t avail = size;
  if (!timeout.unlimited() && size > 0) {
    Clock::duration waited{};
    avail = waitFor(socket, waited, timeout, size, "recv");
  }
  return receiveResult(socket, receiveSome(socket, dst, avail), size, flags);
}

std::string recv(SocketObj& socket, int64_t size, WaitLimit timeout, SocketFlags flags, CallSite site) {
  SCRAP_FRAME("recv", site);
  SCRAP_ASSERT(size >= 0, "a receive needs a size of 0 or more");
  std::string data(static_cast<size_t>(size), '\0');
  data.resize(static_cast<size_t>(recvIntoUnframed(socket, data.data(), size, timeout, flags)));
  return data;
}

namespace {

void readLine(SocketObj& socket, std::string& line, WaitLimit timeout, SocketFlags flags, int64_t maxLength) {
  line.clear();
  Clock::duration waited{};
  // A failed read ends the line: socketError raises its error, or lets it
  // pass when the peer went away, and the line goes with the connection.
  auto failedRead = [&](int64_t result) {
    socketError(socket, result, false, -1, flags);
    line.clear();
  };
  for (;;) {
    waitFor(socket, waited, timeout, 1, "readLine");
    if (socket.readPos >= socket.fillLen) {
      int64_t result = readIntoBuf(socket);
      if (result == 0) {
        line.clear();  // a last line without a line ending is dropped
        return;
      }
      if (result < 0) return failedRead(result);
    }
    // Take the buffered run up to the next CR or LF in one piece, never
    // letting the line grow past maxLength + 1 bytes.
    const char* run = socket.buffer + socket.readPos;
    int64_t lineLength = static_cast<int64_t>(line.size());
    int64_t room =
        maxLength < lineLength ? 1 : std::min<int64_t>(maxLength - lineLength, kSocketBufferSize) + 1;
    int64_t limit = std::min(socket.fillLen - socket.readPos, room);
    int64_t length = 0;
    while (length < limit && run[length] != '\r' && run[length] != '\n')
      ++length;
    if (length > 0) {
      line.append(run, static_cast<size_t>(length));
      socket.readPos += length;
      if (static_cast<int64_t>(line.size()) > maxLength) return;
      continue;
    }
    char ending = run[0];
    ++socket.readPos;
    if (ending == '\r') {
      // A bare CR ends a line just like CR LF.
      waitFor(socket, waited, timeout, 1, "readLine");
      char next = 0;
      int64_t result = peekChar(socket, next);
      if (result < 0) return failedRead(result);
      // At the end of the stream the CR still ended the line; there is no
      // error code to report, so the line comes back as it is.
      if (result == 0) return;
      if (next == '\n') ++socket.readPos;
    }
    if (line.empty()) line = "\r\n";  // an empty line, not a closed connection
    return;
  }
}

}  // namespace

std::string recvLine(SocketObj& socket, WaitLimit timeout, SocketFlags flags, int64_t maxLength,
                     CallSite site) {
  SCRAP_FRAME("recvLine", site);
  std::string line;
  readLine(socket, line, timeout, flags, maxLength);
  return line;
}

Arrival awaitByte(SocketObj& socket, WaitLimit timeout, const char* operation, CallSite site) {
  SCRAP_FRAME("awaitByte", site);
  Clock::duration waited{};
  waitFor(socket, waited, timeout, 1, operation);
  char next = 0;
  int64_t result = peekChar(socket, next);
  if (result > 0) return Arrival::byte;
  if (result == 0) return Arrival::end;
  deferFailure(socket, result);
  return Arrival::failure;
}

void close(SocketObj& socket, SocketFlags flags, CallSite site) {
  SCRAP_FRAME("close", site);
  socket.stream->close(flags);
}

namespace {

int64_t uniRecv(SocketObj& socket, char* dst, int64_t size) {
  SCRAP_ASSERT(!isClosed(socket), "Cannot `recv` on a closed socket");
  try {
    return socket.stream->read(dst, size);
  } catch (TimeoutError& error) {
    // A TLS read bounded by limitNextRead ran out inside a record; the
    // stream does not know whom it reads from.
    if (!socket.peer.empty()) error.addPlace("reading from " + socket.peer);
    throw;
  }
}

int64_t readIntoBuf(SocketObj& socket) {
  if (socket.deferredFailure < 0) return takeDeferredFailure(socket);
  int64_t result = uniRecv(socket, socket.buffer, kSocketBufferSize);
  if (result > 0) {
    socket.fillLen = result;
    socket.readPos = 0;
    return result;
  }
  socket.fillLen = 0;
  socket.readPos = 0;
  return result;
}

int64_t peekChar(SocketObj& socket, char& c) {
  if (socket.fillLen == 0 || socket.readPos > socket.fillLen - 1) {
    int64_t result = readIntoBuf(socket);
    if (result <= 0) return result;
  }
  c = socket.buffer[socket.readPos];
  return 1;
}

void socketError(SocketObj& socket, int64_t result, bool waitForMore, int32_t lastError, SocketFlags flags,
                 CallSite site) {
  socket.stream->raiseFailure(result, waitForMore, lastError, flags, site);
}

}  // namespace

}  // namespace scrap
