// The client's TLS handshake, bounded in time when a limit is given.
#include <chrono>
#include <string>

#include "net/tls/openssl.hpp"
#include "net/tls/stream.hpp"
#include "net/tls/wait.hpp"
#include "runtime/frames.hpp"

namespace scrap {

int tlsConnect(TlsStream& stream, const WaitLimit& limit) {
  SSL* handle = stream.handle();
  SCRAP_ASSERT(handle != nullptr, "the handshake runs on an open session");
  if (limit.unlimited()) {
    openssl.ERR_clear_error();
    return openssl.SSL_connect(handle);
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit.ms);
  return tlsCallBefore(handle, stream.fd(), end, limit, "handshake",
                       [&] { return openssl.SSL_connect(handle); });
}

}  // namespace scrap
