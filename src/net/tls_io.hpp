// The points where the socket layer hands a TLS socket (`isSsl`) to the TLS
// layer: reading, writing, the wait for already decrypted bytes, the close
// notification, and turning a failed TLS call into an error.
//
// socket.cpp calls these only on a socket the TLS layer has wrapped; the TLS
// layer implements them on its handle (`tlsHandle`).
#pragma once

#include <cstdint>

#include "net/socket.hpp"

namespace scrap {

// One TLS read of at most `size` bytes into `dst` (error queue cleared first).
// > 0: bytes read; 0: end of stream; < 0: failure, for `socketError`.
int tlsRead(SocketObj& socket, char* dst, int size);

// One TLS write of `size` bytes (error queue cleared first); the library's
// result: bytes written, or <= 0 on failure. `send` hands a result <= 0 to
// `socketError` (0 included: it cannot make progress) and ends when that
// raises nothing.
int tlsWrite(SocketObj& socket, const char* src, int size);

// The client's handshake (error queue cleared first): SSL_connect's result,
// for `socketError`. With a limit the handshake runs on the descriptor made
// non-blocking, waiting for it in between, and raises TimeoutError with the
// limit's message (or "Call to 'handshake' timed out.") when the limit runs
// out; the descriptor is blocking again afterwards.
int tlsConnect(SocketObj& socket, const WaitLimit& limit);

// The number of decrypted bytes the TLS connection holds already.
int tlsPending(SocketObj& socket);

// Called by `close` when the socket has a TLS handle, before the descriptor is
// closed: sends the close notification unless `skipShutdown` is set or the
// handshake is incomplete, then frees the handle and sets `tlsHandle` to null,
// also when the shutdown raised.
void tlsShutdown(SocketObj& socket, SocketFlags flags);

// The TLS branch of `socketError`: raises the error matching the failed TLS
// call's `result`, or nothing (a positive result, a disconnection under
// graceful-disconnect, a wanted read or write with `waitForMore`).
void tlsSocketError(SocketObj& socket, int64_t result, bool waitForMore, int32_t lastError,
                    SocketFlags flags);

}  // namespace scrap
