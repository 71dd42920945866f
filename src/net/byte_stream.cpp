// What every byte stream shares: a read that keeps its error, which failures mean the peer has gone, and how
// a failed call is raised.
#include "net/byte_stream.hpp"

#include <cerrno>

namespace scrap {

bool isDisconnectionError(SocketFlags flags, int32_t code) {
  return flags.gracefulDisconnect && (code == ECONNRESET || code == EPIPE || code == ENETRESET);
}

int64_t ByteStream::read(char* dst, int64_t size) {
  int64_t result = readSome(dst, size);
  // Copied at once, before another call can overwrite errno; a successful read leaves the earlier
  // code in place.
  if (result < 0) savedError_ = errno;
  return result;
}

int32_t getSocketError(const ByteStream& stream, CallSite site) {
  int32_t code = errno;
  if (code == 0) code = stream.savedError();
  if (code == 0) raiseOSError(0, "No valid socket error code available", site);
  return code;
}

void raiseSystemFailure(const ByteStream& stream, int64_t result, bool waitForMore, int32_t lastError,
                        SocketFlags flags, CallSite site) {
  if (result != -1) return;
  // -1 marks a code not supplied by the caller.
  int32_t code = lastError == -1 ? getSocketError(stream, site) : lastError;
  if (isDisconnectionError(flags, code)) return;
  if (waitForMore && (code == EAGAIN || code == EWOULDBLOCK)) return;
  raiseOSError(code, {}, site);
}

}  // namespace scrap
