// Reads arbitrary bytes as a response off a connection that then ends. The
// reader must fail only with its own error kinds, and a response it accepts
// must be consistent with its head: a known code, a body framed as announced,
// and the connection given up exactly when the body ran to the end or the
// head asked for it. The first input byte says whether the body is read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fake_connection.hpp"
#include "http/response.hpp"
#include "runtime/ascii.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace scrap;
  if (size == 0 || size > fuzz::kMaxFakeInput) return 0;
  bool readBody = data[0] & 1;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  fuzz::FakeConnection connection(bytes);
  ResponseReader reader(*connection.socket, -1, connection.progress);
  try {
    Response response = reader.read(readBody);
    int status = code(response);
    check(status >= 0 && status <= 599);
    check(response.version == "1.1" || response.version == "1.0");
    std::string body = response.bodyStream.readAll();
    check(body.size() <= bytes.size());
    bool hasBody = readBody && status != 204;
    if (!hasBody) check(body.empty());
    std::string te = toString(response.headers.getOrDefault("transfer-encoding"));
    std::string length = toString(response.headers.getOrDefault("content-length"));
    bool closes = equalsIgnoreCaseAscii(toString(response.headers.getOrDefault("connection")), "close");
    bool kept = reader.verdict() == ConnectionVerdict::keep;
    if (hasBody && !equalsIgnoreCaseAscii(te, "chunked")) {
      if (!length.empty()) {
        check(static_cast<int64_t>(body.size()) == std::max<int64_t>(connection.progress.contentTotal, 0));
        check(kept == !closes);
      } else {
        check(!kept);  // read to the end
        check(bytes.ends_with(body));
      }
    }
  } catch (const ProtocolError&) {
  } catch (const ValueError&) {
  }
  return 0;
}
