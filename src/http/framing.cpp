// A field that arrives on several lines means the same as one line holding
// their values as a comma-separated list (RFC 9110 section 5.3), so the
// framing fields and Connection are read as lists over all their lines: a
// second line must not be able to change what the first one said unnoticed.
#include "http/framing.hpp"

#include <optional>
#include <string>
#include <vector>

#include "http/http_error.hpp"
#include "http/integer_text.hpp"
#include "runtime/ascii.hpp"
#include "runtime/frames.hpp"

namespace scrap {
namespace {

// The elements of a comma-separated value, without the blanks around them.
std::vector<std::string_view> listElements(std::string_view value) {
  std::vector<std::string_view> elements;
  for (;;) {
    size_t comma = value.find(',');
    elements.push_back(trimBlanks(value.substr(0, comma)));
    if (comma == std::string_view::npos) return elements;
    value.remove_prefix(comma + 1);
  }
}

// Chunked alone; RFC 9112 section 6.1: chunked is the last coding, never
// applied twice, and any coding before it would leave coded bytes in the page.
bool isChunkedAlone(const HttpHeaderValues& values) {
  size_t codings = 0;
  bool chunked = true;
  for (const std::string& value : values)
    for (std::string_view coding : listElements(value)) {
      if (coding.empty()) continue;
      ++codings;
      chunked = chunked && equalsIgnoreCaseAscii(coding, "chunked");
    }
  if (codings == 0) return false;
  if (codings > 1 || !chunked) httpError("unsupported transfer coding");
  return true;
}

// RFC 9110 section 8.6: a list of the same number is that number; any other
// list leaves the body's end unknown (RFC 9112 section 6.3).
std::optional<int64_t> contentLength(const HttpHeaderValues& values) {
  std::optional<int64_t> length;
  for (const std::string& value : values) {
    if (value.empty()) continue;  // no length said, as when there is no line
    for (std::string_view number : listElements(value)) {
      if (!isIntegerText(number)) raise(ValueError("invalid integer: " + value));
      int64_t n = parseInteger(number);
      if (n < 0) httpError("negative Content-Length: " + std::string(number));
      if (length && *length != n) httpError("conflicting Content-Length values");
      length = n;
    }
  }
  return length;
}

// Whether `option` is among the elements of all the lines of "Connection".
bool hasConnectionOption(const HttpHeaders& headers, std::string_view option) {
  if (!headers.hasKey("Connection")) return false;
  for (const std::string& value : headers["Connection"])
    for (std::string_view element : listElements(value))
      if (equalsIgnoreCaseAscii(element, option)) return true;
  return false;
}

}  // namespace

bool connectionPersists(const HttpHeaders& headers, std::string_view version) {
  if (hasConnectionOption(headers, "close")) return false;
  return version != "1.0" || hasConnectionOption(headers, "keep-alive");
}

BodyFraming bodyFraming(const HttpHeaders& headers, CallSite site) {
  SCRAP_FRAME("bodyFraming", site);
  BodyFraming framing;
  if (headers.hasKey("Transfer-Encoding") && isChunkedAlone(headers["Transfer-Encoding"])) {
    framing.kind = BodyFraming::Kind::chunks;
    // RFC 9112 section 6.3: the chunks win, and the connection is not used
    // again, since the length may be where another reader thinks the body ends.
    framing.closeAfter = headers.hasKey("Content-Length");
    return framing;
  }
  if (headers.hasKey("Content-Length")) {
    if (std::optional<int64_t> length = contentLength(headers["Content-Length"])) {
      framing.kind = BodyFraming::Kind::length;
      framing.length = *length;
    }
  }
  return framing;
}

}  // namespace scrap
