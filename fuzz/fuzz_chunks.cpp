// Reads arbitrary bytes as a chunked body and compares the outcome with a
// plain reference decoder written from the framing rules: lines end at LF, CR
// LF or a lone CR; a size is hexadecimal digits up to ";" and must fit 63
// bits; the last chunk (size 0) is followed by at most 10,000 trailer lines up
// to an empty line, which must come; a chunk's data is followed by CR LF or a
// lone LF.
// Body or failure message must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fake_connection.hpp"
#include "http/response.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

struct Decoded {
  std::string body;
  std::string failure;  // "" when the body is complete
};

// The next line from `pos`, or nothing when the stream ends inside it.
std::optional<std::string> nextLine(std::string_view in, size_t& pos) {
  size_t end = pos;
  while (end < in.size() && in[end] != '\r' && in[end] != '\n')
    ++end;
  if (end == in.size()) return std::nullopt;
  std::string line(in.substr(pos, end - pos));
  pos = end + 1;
  if (in[end] == '\r') {
    // A CR at the very end still ends a line, but an empty one reads as
    // the end of the stream: the reader has no next byte to tell them apart.
    if (pos == in.size()) return line.empty() ? std::nullopt : std::optional<std::string>(line);
    if (in[pos] == '\n') ++pos;
  }
  return line.empty() ? "\r\n" : line;
}

Decoded reference(std::string_view in) {
  const std::string premature = "Server terminated connection prematurely";
  Decoded out;
  size_t pos = 0;
  for (;;) {
    std::optional<std::string> line = nextLine(in, pos);
    if (!line) return {out.body, premature};
    uint64_t size = 0;
    for (char c : *line) {
      if (c == ';') break;
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0 || size > (uint64_t{INT64_MAX} - static_cast<uint64_t>(digit)) / 16)
        return {out.body, "Invalid chunk size: " + *line};
      size = size * 16 + static_cast<uint64_t>(digit);
    }
    if (size == 0) {
      // The trailer section: lines up to an empty one, which must come. At
      // most 10,000 lines (its bytes stay below its bound here).
      size_t lines = 0;
      for (;;) {
        std::optional<std::string> trailer = nextLine(in, pos);
        if (!trailer) return {out.body, premature};
        if (*trailer == "\r\n") return out;
        if (++lines > 10000) return {out.body, "too many trailer fields"};
      }
    }
    // The bytes of a cut-off chunk have reached the body when the end is found.
    if (in.size() - pos < size) return {out.body.append(in.substr(pos)), premature};
    out.body.append(in.substr(pos, size));
    pos += size;
    if (pos == in.size()) return {out.body, premature};
    if (in[pos] == '\r' && ++pos == in.size()) return {out.body, premature};
    if (in[pos] != '\n') return {out.body, "chunk data not followed by CR LF"};
    ++pos;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace scrap;
  if (size > fuzz::kMaxFakeInput) return 0;
  std::string_view chunks(reinterpret_cast<const char*>(data), size);
  // Lines longer than the reader's limit fail; the reference does not model
  // that, nor a trailer past the head's byte bound.
  if (chunks.size() > static_cast<size_t>(kMaxLineLength)) return 0;
  fuzz::FakeConnection connection("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                  std::string(chunks));
  ResponseReader reader(*connection.socket, -1, connection.progress);
  Decoded expected = reference(chunks);
  std::string failure;
  std::string body;
  try {
    body = reader.read(true).bodyStream.readAll();
  } catch (const ProtocolError& e) {
    failure = e.message();
    body = std::string(reader.body().view());
  }
  check(failure == expected.failure);
  check(body == expected.body);
  return 0;
}
