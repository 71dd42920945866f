// Reads and writes of a plain TCP connection, straight on its descriptor.
#include "net/plain_stream.hpp"

#include <sys/socket.h>

namespace scrap {

int64_t PlainStream::readSome(char* dst, int64_t size) {
  return ::recv(descriptor_.get(), dst, static_cast<size_t>(size), 0);
}

int64_t PlainStream::write(const char* src, int64_t size) {
  return ::send(descriptor_.get(), src, static_cast<size_t>(size), MSG_NOSIGNAL);
}

}  // namespace scrap
