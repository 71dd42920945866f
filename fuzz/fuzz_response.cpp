// Reads arbitrary bytes as a response off a connection that then ends. The
// reader must fail only with its own error kinds, and a response it accepts
// must be consistent with its head: a code from 100 to 599, no body for a 204
// or 304, a body framed as announced (chunks alone, or one length), and the
// connection given up exactly when the body ran to the end, the head asked
// for it (close, or HTTP/1.0 without keep-alive), or it announced two
// framings. The page is then decoded as its Content-Encoding says, within its
// bound. The first input byte says whether the body is read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fake_connection.hpp"
#include "http/content_coding.hpp"
#include "http/integer_text.hpp"
#include "http/response.hpp"
#include "runtime/ascii.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The elements of all the lines of a list field, without blanks, empty ones
// left out.
std::vector<std::string> elements(const scrap::HttpHeaders& headers, std::string_view name) {
  std::vector<std::string> out;
  if (!headers.hasKey(name)) return out;
  for (const std::string& value : headers[name]) {
    size_t from = 0;
    for (;;) {
      size_t comma = value.find(',', from);
      std::string element = value.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
      size_t first = element.find_first_not_of(" \t\r\n\v\f");
      size_t last = element.find_last_not_of(" \t\r\n\v\f");
      if (first != std::string::npos) out.push_back(element.substr(first, last - first + 1));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  }
  return out;
}

bool hasElement(const std::vector<std::string>& list, std::string_view element) {
  for (const std::string& e : list)
    if (scrap::equalsIgnoreCaseAscii(e, element)) return true;
  return false;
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
    check(status >= 100 && status <= 599);
    check(response.version == "1.1" || response.version == "1.0");
    std::string body = response.bodyStream.readAll();
    check(body.size() <= bytes.size());
    bool hasBody = readBody && status != 204 && status != 304;
    if (!hasBody) check(body.empty());
    // An accepted response announces chunks alone, or no coding at all.
    std::vector<std::string> codings = elements(response.headers, "transfer-encoding");
    bool chunked = !codings.empty();
    if (hasBody && chunked) check(codings.size() == 1 && equalsIgnoreCaseAscii(codings[0], "chunked"));
    // ... and its lengths, if any, are one number.
    std::vector<std::string> lengths = elements(response.headers, "content-length");
    std::vector<std::string> options = elements(response.headers, "connection");
    bool closes =
        hasElement(options, "close") || (response.version == "1.0" && !hasElement(options, "keep-alive"));
    bool kept = reader.verdict() == ConnectionVerdict::keep;
    if (!hasBody) check(kept == !closes);
    // Chunks beside a length leave the connection unfit for another exchange.
    if (hasBody && chunked && (closes || response.headers.hasKey("content-length"))) check(!kept);
    if (hasBody && !chunked) {
      if (!lengths.empty()) {
        for (const std::string& n : lengths)
          check(parseInteger(n) == connection.progress.contentTotal);
        check(static_cast<int64_t>(body.size()) == connection.progress.contentTotal);
        check(kept == !closes);
      } else {
        check(!kept);  // read to the end
        check(bytes.ends_with(body));
      }
    }
    Bytes page;
    page.append(body);
    size_t limit = decodedLimit(body.size());
    check(decodeContent(response.headers, std::move(page)).size() <= limit);
  } catch (const ProtocolError&) {
  } catch (const ValueError&) {
  }
  return 0;
}
