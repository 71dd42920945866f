// Stand-ins for the TLS side of the socket layer in a build without TLS: no
// socket is ever wrapped there, so reaching one of these is a defect.
#include "net/tls_io.hpp"

namespace scrap {
namespace {

[[noreturn]] void noTls(const char* operation) {
  raise(AssertionDefect(std::string(operation) +
                        " on a socket marked as TLS, but this build has no TLS layer"));
}

}  // namespace

int tlsRead(SocketObj&, char*, int) {
  noTls("tlsRead");
}
int tlsWrite(SocketObj&, const char*, int) {
  noTls("tlsWrite");
}
int tlsPending(SocketObj&) {
  noTls("tlsPending");
}
void tlsShutdown(SocketObj&, SocketFlags) {
  noTls("tlsShutdown");
}
void tlsSocketError(SocketObj&, int64_t, bool, int32_t, SocketFlags) {
  noTls("tlsSocketError");
}

}  // namespace scrap
