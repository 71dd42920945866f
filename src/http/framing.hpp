// Where a response body ends, as its headers say: in chunks, after a length,
// or at the end of the connection. Headers that leave the end unclear fail
// here, before any body byte is read, so that no byte of one response can be
// taken for another's.
//
//   BodyFraming framing = bodyFraming(response.headers);
//   if (framing.kind == BodyFraming::Kind::chunks) ...
#pragma once

#include <cstdint>
#include <string_view>

#include "http/headers.hpp"
#include "runtime/errors.hpp"

namespace scrap {

struct BodyFraming {
  enum class Kind { chunks, length, toEnd };
  Kind kind = Kind::toEnd;
  int64_t length = 0;  // the body's length, for `length`
  // The connection cannot carry another exchange after this body, because
  // its headers announced two framings.
  bool closeAfter = false;
};

// The framing of a response body:
//
// - "Transfer-Encoding": the values of all its lines form one list of
//   codings (separated by commas, blanks around them allowed, empty elements
//   skipped). The one list read is "chunked" alone, in any letter case; any
//   other coding, before or after it or instead of it, fails with
//   ProtocolError "unsupported transfer coding". A chunked body wins over a
//   Content-Length, and the connection is closed after it.
// - Otherwise "Content-Length": the values of all its lines form one list;
//   a line with an empty value says nothing. Every number is integer text
//   (ValueError "invalid integer: " + the line's value otherwise), none is
//   negative (ProtocolError "negative Content-Length: " + the number), and
//   all are the same (ProtocolError "conflicting Content-Length values"):
//   "5, 5" is 5.
// - Otherwise the body runs to the end of the connection.
BodyFraming bodyFraming(const HttpHeaders& headers, CallSite site = {});

// Whether the connection may carry another exchange after a response of
// `version` ("1.1" or "1.0") with these headers, as the response itself says
// (RFC 9112 section 9.3): the options of all "Connection" lines form one list,
// compared ignoring ASCII case; "close" ends it, and an HTTP/1.0 response
// keeps it only with "keep-alive".
bool connectionPersists(const HttpHeaders& headers, std::string_view version);

}  // namespace scrap
